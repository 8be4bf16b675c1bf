// The RelayUrl rows: the written form as text, and as value the URL members that a relay's
// status item shows.

#include "quillfen/json/value.hpp"
#include "quillfen/nostrclient/relay_url.hpp"
#include "tests/support/case_registry.hpp"

namespace {

using quillfen::testing::CaseResult;

quillfen::json::Value url_members(const std::string& written) {
  quillfen::json::Object members;
  members.emplace("url", written);
  if (auto url = quillfen::url::parse(written)) {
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
  auto url = quillfen::nostrclient::RelayUrl::parse(input);
  if (!url) return quillfen::testing::case_error(url.error().message);
  const std::string written = url->to_string();
  return quillfen::testing::case_ok(written, quillfen::json::write(url_members(written)));
}

QUILLFEND_CASE_TYPE("RelayUrl", read_relay_url_case);

}  // namespace
