// The `Url` rows: the input is a URL text, the result its serialisation or the parser's message.

#include <string_view>

#include "quillfen/url/url.hpp"
#include "tests/support/case_registry.hpp"

namespace {

quillfen::testing::CaseResult url_case(std::string_view input) {
  quillfen::testing::CaseResult result;
  const auto url = quillfen::url::parse(input);
  result.ok = url.has_value();
  if (url) {
    result.text = url->href();
  } else {
    result.error = url.error().message();
  }
  return result;
}

}  // namespace

QUILLFEND_CASE_TYPE("Url", url_case);
