#pragma once

// URLs as the WHATWG URL Standard parses and writes them: the basic URL parser (with and without
// a base), the host parser (domains through UTS #46, IPv4, IPv6, opaque and empty hosts), the
// serialiser and the scheme setter.
//
// A Url keeps its serialisation (the href) and the places of its parts within it, so the parts
// are views into href() and stay valid as long as the Url is neither changed nor destroyed.
//
//   auto url = quillkit::url::parse("wss://Relay.Example.COM:443");
//   url->href();            // "wss://relay.example.com/"
//   url->host();            // "relay.example.com"
//   url->port();            // nullopt: 443 is the default port of wss
//   url->port_or_default(); // 443
//
// Input is any byte string. Bytes that are not valid UTF-8 are read as U+FFFD, as a browser
// reads them, so every input gives a URL or a ParseError.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillkit::url {

// Why a text is not a URL. The messages (message()) are shown to callers and do not change.
class ParseError {
 public:
  enum class Kind : std::uint8_t {
    RelativeUrlWithoutBase,
    RelativeUrlWithCannotBeABaseBase,
    EmptyHost,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    InvalidInternationalDomainName,
  };

  constexpr explicit ParseError(Kind kind) : kind_(kind) {}

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  [[nodiscard]] std::string_view message() const;

  friend constexpr bool operator==(ParseError, ParseError) = default;

 private:
  Kind kind_;
};

enum class HostKind : std::uint8_t {
  None,    // no host at all ("mailto:a@b", "non-special:/path")
  Empty,   // the empty host ("file:///etc", "non-special:///x")
  Domain,  // an ASCII domain after IDNA processing, in lower case
  Ipv4,    // written in dotted decimal
  Ipv6,    // written compressed, in brackets
  Opaque,  // the host of a non-special URL, percent-encoded as given
};

class Url;

// Parses an absolute URL.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input);
// Parses a URL that may be relative to `base`.
[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input, const Url& base);

class Url {
 public:
  // The serialisation: "wss://relay.example.com/", "mailto:a@example.com".
  [[nodiscard]] const std::string& href() const { return href_; }

  // Lower case, without the ":".
  [[nodiscard]] std::string_view scheme() const { return part(0, scheme_end_); }
  // Whether the scheme is one of ftp, file, http, https, ws, wss.
  [[nodiscard]] bool is_special() const { return special_; }

  // Percent-encoded; empty when absent.
  [[nodiscard]] std::string_view username() const { return part(username_start_, username_end_); }
  [[nodiscard]] std::string_view password() const { return part(password_start_, password_end_); }

  [[nodiscard]] HostKind host_kind() const { return host_kind_; }
  [[nodiscard]] bool has_host() const { return host_kind_ != HostKind::None; }
  // The host as written in href ("relay.example.com", "127.0.0.1", "[::1]"); empty without one.
  [[nodiscard]] std::string_view host() const { return part(host_start_, host_end_); }

  // The port, absent when none is given or when it equals the scheme's default.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  // The port, or else the scheme's default port (80 for http and ws, 443 for https and wss,
  // 21 for ftp); absent when neither exists.
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;

  // "/a/b" for a hierarchical path (possibly empty for a non-special URL), the whole text after
  // the scheme for an opaque path ("a@example.com" in "mailto:a@example.com").
  [[nodiscard]] std::string_view path() const { return part(path_start_, path_end()); }
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }

  // Without the "?" / "#"; absent when the URL has none, empty when it has an empty one.
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;

  // Changes the scheme as the URL Standard's protocol setter does: `scheme` is read up to its
  // first ":", a special scheme only replaces a special one and a non-special one only a
  // non-special one, "file" is refused for a URL with credentials or a port, and a port equal to
  // the new scheme's default is dropped. Returns false, leaving the URL as it was, when the
  // change is refused.
  [[nodiscard]] bool set_scheme(std::string_view scheme);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class Builder;
  Url() = default;

  static constexpr std::size_t npos = std::string::npos;

  [[nodiscard]] std::string_view part(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  [[nodiscard]] std::size_t path_end() const;

  std::string href_;
  std::size_t scheme_end_ = 0;
  std::size_t username_start_ = 0;
  std::size_t username_end_ = 0;
  std::size_t password_start_ = 0;
  std::size_t password_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  std::size_t query_start_ = npos;     // the "?"
  std::size_t fragment_start_ = npos;  // the "#"
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool special_ = false;
  bool opaque_path_ = false;
};

}  // namespace quillkit::url
