#pragma once

// A relay's WebSocket URL: parsed and normalised by the URL Standard's rules, so that texts
// naming the same relay compare equal, while remembering how to write it back.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "quillkit/url/url.hpp"

namespace quillkit::nostrclient {

// "Multiple scheme separators", the URL parser's own message, or "Unsupported scheme".
struct RelayUrlError {
  std::string message;
  friend bool operator==(const RelayUrlError&, const RelayUrlError&) = default;
};

class RelayUrl {
 public:
  // Refuses a text in which "://" occurs more than once, a text that is not an absolute URL,
  // and any scheme but ws and wss.
  [[nodiscard]] static std::expected<RelayUrl, RelayUrlError> parse(std::string_view text);

  [[nodiscard]] const url::Url& url() const { return url_; }
  // The normalised URL ("wss://relay.example.com/"): what identifies the relay.
  [[nodiscard]] const std::string& href() const { return url_.href(); }
  // Whether the text this URL was parsed from ended with "/".
  [[nodiscard]] bool trailing_slash() const { return trailing_slash_; }

  // The written form shown to callers: the normalised URL without its trailing "/"
  // characters, unless the parsed text ended with "/".
  [[nodiscard]] std::string to_string() const;

  // Equal when the normalised URLs are: the trailing-"/" flag only changes the written form.
  friend bool operator==(const RelayUrl& a, const RelayUrl& b) { return a.href() == b.href(); }
  friend auto operator<=>(const RelayUrl& a, const RelayUrl& b) { return a.href() <=> b.href(); }

 private:
  RelayUrl(url::Url url, bool trailing_slash)
      : url_(std::move(url)), trailing_slash_(trailing_slash) {}

  url::Url url_;
  bool trailing_slash_;
};

}  // namespace quillkit::nostrclient

template <>
struct std::hash<quillkit::nostrclient::RelayUrl> {
  std::size_t operator()(const quillkit::nostrclient::RelayUrl& url) const noexcept {
    return std::hash<std::string>{}(url.href());
  }
};
