/*
 * Registers the "Value" case type, which parses the input as a dynamic JSON value and answers with
 * its written form or the parse error's text.
 */
#include "quillkit/json/value.hpp"
#include "tests/support/case_registry.hpp"

namespace quillkit::testing {
namespace {

CaseResult read_value_case(std::string_view input) {
  const auto value = json::parse(input);
  if (!value) return case_error(value.error().to_string());
  return case_ok(std::nullopt, json::write(*value));
}

QUILLFEND_CASE_TYPE("Value", read_value_case);

}  // namespace
}  // namespace quillkit::testing
