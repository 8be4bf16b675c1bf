// Reads {"type", "input"} JSON Lines on standard input and writes one {"ok", "text", "value",
// "error"} line per case, so that the shared table of reading cases can drive every case type
// that the modules register.

#include <iostream>
#include <string>

#include "quillkit/json/value.hpp"
#include "tests/support/case_registry.hpp"

namespace {

using quillkit::json::Object;
using quillkit::json::Value;

Value answer(const std::string& line) {
  const auto request = quillkit::json::parse(line);
  const Value* type = request ? request->find("type") : nullptr;
  const Value* input = request ? request->find("input") : nullptr;
  if (type == nullptr || !type->is_string() || input == nullptr || !input->is_string()) {
    return Object{{"ok", false}, {"error", "bad case line"}};
  }
  const auto fn = quillkit::testing::find_case(type->as_string());
  if (fn == nullptr) return Object{{"ok", false}, {"error", "unknown type"}};
  const quillkit::testing::CaseResult result = fn(input->as_string());
  Object out{{"ok", result.ok}};
  if (result.ok) {
    if (result.text) out.emplace("text", *result.text);
    if (result.value) out.emplace("value", *result.value);
  } else {
    out.emplace("error", result.error);
  }
  return out;
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << quillkit::json::write(answer(line)) << '\n';
  }
  return std::cout.good() ? 0 : 1;
}
