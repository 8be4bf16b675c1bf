/*
 * Serialises profile Metadata to a JSON object: the named fields in kFields order, each only when
 * set, then every custom entry. It also wraps that JSON in an event of the metadata kind.
 */
#include "quillkit/nostrclient/metadata.hpp"

#include <array>
#include <utility>

#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/kinds.hpp"

namespace quillkit::nostrclient {
namespace {

// The named fields in the order they are written.
constexpr std::array kFields = {
    std::pair{"name", &Metadata::name},       std::pair{"display_name", &Metadata::display_name},
    std::pair{"about", &Metadata::about},     std::pair{"website", &Metadata::website},
    std::pair{"picture", &Metadata::picture}, std::pair{"banner", &Metadata::banner},
    std::pair{"nip05", &Metadata::nip05},     std::pair{"lud06", &Metadata::lud06},
    std::pair{"lud16", &Metadata::lud16},
};

void append_key(std::string& out, std::string_view key) {
  // A size of 1 means only the opening brace is present, so the first key gets no comma. Example:
  // name "a" and about "b" give {"name":"a","about":"b"}.
  if (out.size() > 1) out += ',';
  json::write_string(out, key);
  out += ':';
}

}  // namespace

bool Metadata::empty() const {
  for (const auto& [key, field] : kFields) {
    // A field set to an empty string still counts as present, and to_json writes it as "".
    if ((this->*field).has_value()) return false;
  }
  return custom.empty();
}

std::string Metadata::to_json() const {
  std::string out = "{";
  for (const auto& [key, field] : kFields) {
    // Only fields holding a value are written; unset ones leave no key at all.
    if (const auto& text = this->*field) {
      append_key(out, key);
      json::write_string(out, *text);
    }
  }
  for (const auto& [key, value] : custom) {
    append_key(out, key);
    json::write_to(out, value);
  }
  out += '}';
  return out;
}

EventBuilder EventBuilder::metadata(const Metadata& metadata) {
  return EventBuilder(kinds::kMetadata, metadata.to_json());
}

}  // namespace quillkit::nostrclient
