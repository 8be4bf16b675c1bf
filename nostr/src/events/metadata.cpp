#include "nostr/src/events/metadata.hpp"

#include <optional>
#include <string_view>

#include "quillfen/url/url.hpp"

namespace quillfend::nostr {

namespace {

// Leaves `out` absent when `text` is; false when the text is not an absolute URL.
bool normalise_url(const std::optional<std::string>& text, std::optional<std::string>& out) {
  if (!text) return true;
  auto url = quillfen::url::parse(*text);
  if (!url) return false;
  out = url->href();
  return true;
}

}  // namespace

std::string ProfileMetadataError::message() const {
  return "invalid URL for " + field_ + ": " + value_;
}

std::expected<quillfen::nostrclient::Metadata, ProfileMetadataError> profile_to_metadata(
    const records::QuillfenProfile& profile) {
  quillfen::nostrclient::Metadata metadata;
  metadata.name = profile.name;
  metadata.display_name = profile.display_name;
  metadata.about = profile.about;
  const struct {
    std::string_view field;
    const std::optional<std::string>& text;
    std::optional<std::string>& out;
  } urls[] = {{"website", profile.website, metadata.website},
              {"picture", profile.picture, metadata.picture},
              {"banner", profile.banner, metadata.banner}};
  for (const auto& url : urls) {
    if (!normalise_url(url.text, url.out)) {
      return std::unexpected(ProfileMetadataError::invalid_url(std::string(url.field), *url.text));
    }
  }
  metadata.nip05 = profile.nip05;
  metadata.lud06 = profile.lud06;
  metadata.lud16 = profile.lud16;
  return metadata;
}

}  // namespace quillfend::nostr
