#pragma once

// Case readers for records described with the JSON record machinery:
//   QUILLFEND_CASE_TYPE("QuillfenCoreMoney", quillkit::testing::record_case<Money>);
//   QUILLFEND_CASE_TYPE("AddParams", quillkit::testing::value_case<AddParams>);

#include "quillkit/json/record.hpp"
#include "tests/support/case_registry.hpp"

namespace quillkit::testing {

// Text form and value form.
template <class T>
CaseResult record_case(std::string_view input) {
  const auto read = json::read<T>(input);
  if (!read) return case_error(read.error().to_string());
  return case_ok(json::to_text(*read), json::write(json::to_value(*read)));
}

// Value form only, for records that are never written as text.
template <class T>
CaseResult value_case(std::string_view input) {
  const auto read = json::read<T>(input);
  if (!read) return case_error(read.error().to_string());
  return case_ok(std::nullopt, json::write(json::to_value(*read)));
}

}  // namespace quillkit::testing
