#pragma once

// The parts of a URL while the parser works on them. A Url is built from a record once parsing
// ends and keeps only its serialisation with the places of the parts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillkit/url/url.hpp"

namespace quillkit::url {

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::None;
  std::string host;  // serialised, IPv6 in brackets
  std::optional<std::uint16_t> port;
  // A hierarchical path is held as written: each segment preceded by "/" ("" is the empty list,
  // "/" the list of one empty segment). An opaque path is the text itself.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  [[nodiscard]] bool has_credentials() const { return !username.empty() || !password.empty(); }
};

// The default port of a special scheme; nullopt for file and for every non-special scheme.
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);
[[nodiscard]] bool is_special_scheme(std::string_view scheme);

// Converts between the parser's record and the finished Url.
class Builder {
 public:
  [[nodiscard]] static Url build(const Record& record);
  [[nodiscard]] static Record record(const Url& url);
};

// The basic URL parser without a state override; `base` may be null.
[[nodiscard]] std::expected<Record, ParseError> parse_record(std::string_view input,
                                                             const Record* base);

}  // namespace quillkit::url
