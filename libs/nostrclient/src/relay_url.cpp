/*
 * Parses relay URLs, taking only the ws and wss schemes, and prints them back keeping whether the
 * input ended in a slash.
 */
#include "quillkit/nostrclient/relay_url.hpp"

namespace quillkit::nostrclient {

std::expected<RelayUrl, RelayUrlError> RelayUrl::parse(std::string_view text) {
  const std::size_t first = text.find("://");
  if (first != std::string_view::npos && text.find("://", first + 1) != std::string_view::npos) {
    return std::unexpected(RelayUrlError{"Multiple scheme separators"});
  }
  auto parsed = url::parse(text);
  if (!parsed) return std::unexpected(RelayUrlError{std::string(parsed.error().message())});
  if (parsed->scheme() != "ws" && parsed->scheme() != "wss") {
    return std::unexpected(RelayUrlError{"Unsupported scheme"});
  }
  return RelayUrl(std::move(*parsed), text.ends_with('/'));
}

std::string RelayUrl::to_string() const {
  std::string_view written = href();
  if (!trailing_slash_) {
    // Without a trailing slash in the input, every slash at the end of href is dropped.
    while (written.ends_with('/'))
      written.remove_suffix(1);
  }
  return std::string(written);
}

}  // namespace quillkit::nostrclient
