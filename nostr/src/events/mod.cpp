/*
 * Builds an event of the given kind and content, adding each tag in order and skipping empty tags.
 */
#include "nostr/src/events/mod.hpp"

namespace quillfend::nostr {

quillkit::nostrclient::EventBuilder build_event_with_tags(
    std::uint16_t kind, std::string content, std::vector<std::vector<std::string>> tags) {
  quillkit::nostrclient::EventBuilder builder(kind, std::move(content));
  for (auto& tag : tags) {
    if (!tag.empty()) builder.tag(std::move(tag));
  }
  return builder;
}

}  // namespace quillfend::nostr
