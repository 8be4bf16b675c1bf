#pragma once

// The table of JSON reading cases in tests/data/json is driven by one case program per module:
// each registers the case types it owns in the cases_*.cpp files of its test folder.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillkit::testing {

// What one case produced: on success the text form (when the type has one) and the value form,
// both as JSON texts; on failure the error text, position included.
struct CaseResult {
  bool ok = false;
  std::optional<std::string> text;
  std::optional<std::string> value;
  std::string error;
};

[[nodiscard]] inline CaseResult case_error(std::string error) {
  CaseResult result;
  result.error = std::move(error);
  return result;
}

// `text` is absent for a type that has no text form.
[[nodiscard]] inline CaseResult case_ok(std::optional<std::string> text, std::string value) {
  CaseResult result;
  result.ok = true;
  result.text = std::move(text);
  result.value = std::move(value);
  return result;
}

using CaseFn = CaseResult (*)(std::string_view input);

struct CaseRegistration {
  CaseRegistration(std::string_view type, CaseFn fn);
};

// The registered reader of a case type, or nullptr.
[[nodiscard]] CaseFn find_case(std::string_view type);

}  // namespace quillkit::testing

// QUILLFEND_CASE_TYPE("QuillfenCoreMoney", read_money_case);
#define QUILLFEND_CASE_CONCAT2(a, b) a##b
#define QUILLFEND_CASE_CONCAT(a, b) QUILLFEND_CASE_CONCAT2(a, b)
#define QUILLFEND_CASE_TYPE(type, fn)                                                            \
  static const ::quillkit::testing::CaseRegistration QUILLFEND_CASE_CONCAT(case_reg_, __LINE__)( \
      type, fn)
