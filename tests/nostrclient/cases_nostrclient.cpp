// The RelayUrl rows: the written form as text, and as value the URL members that a relay's
// status item shows.

#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/relay_url.hpp"
#include "tests/support/case_registry.hpp"

namespace {

using quillkit::testing::CaseResult;

// Builds an object with the written URL. If it parses, it adds the scheme, the host and whether
// the host ends in ".onion" (for example "abc.onion" gives true), plus the port when one is
// present.
quillkit::json::Value url_members(const std::string& written) {
  quillkit::json::Object members;
  members.emplace("url", written);
  if (auto url = quillkit::url::parse(written)) {
    members.emplace("scheme", url->scheme());
    if (url->has_host()) {
      const std::string_view host = url->host();
      members.emplace("host", host);
      members.emplace("onion", host.size() >= 6 && host.ends_with(".onion"));
    }
    if (auto port = url->port()) members.emplace("port", static_cast<std::uint64_t>(*port));
  }
  return members;
}

CaseResult read_relay_url_case(std::string_view input) {
  auto url = quillkit::nostrclient::RelayUrl::parse(input);
  // A URL that fails to parse becomes an error row carrying the parser's message.
  if (!url) return quillkit::testing::case_error(url.error().message);
  const std::string written = url->to_string();
  return quillkit::testing::case_ok(written, quillkit::json::write(url_members(written)));
}

QUILLFEND_CASE_TYPE("RelayUrl", read_relay_url_case);

}  // namespace
