// The `Url` rows: the input is a URL text, the result its serialisation or the parser's message.

#include <string_view>

#include "quillkit/url/url.hpp"
#include "tests/support/case_registry.hpp"

namespace {

quillkit::testing::CaseResult url_case(std::string_view input) {
  quillkit::testing::CaseResult result;
  const auto url = quillkit::url::parse(input);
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
