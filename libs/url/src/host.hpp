#pragma once

// The URL Standard's host parser. A host comes back already serialised, as href writes it.

#include <expected>
#include <string>
#include <string_view>

#include "quillkit/url/url.hpp"

namespace quillkit::url {

struct Host {
  HostKind kind = HostKind::None;
  std::string text;
};

// `input` is the host text between the authority's delimiters; `opaque` is true for the hosts
// of non-special URLs, which are kept as given (percent-encoded) rather than read as domains.
[[nodiscard]] std::expected<Host, ParseError> parse_host(std::string_view input, bool opaque);

// UTS #46 ToASCII as the URL Standard runs it (non-transitional, no STD3 rules, CheckHyphens
// off, no DNS length limits), followed by its empty-result and forbidden-code-point checks.
// `domain` is well-formed UTF-8.
[[nodiscard]] std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace quillkit::url
