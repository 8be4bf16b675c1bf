#include "tests/support/case_registry.hpp"

#include <map>
#include <string>

namespace quillkit::testing {
namespace {

// Registrations run during static initialisation of other files: the table must exist first.
std::map<std::string, CaseFn, std::less<>>& table() {
  static std::map<std::string, CaseFn, std::less<>> cases;
  return cases;
}

}  // namespace

CaseRegistration::CaseRegistration(std::string_view type, CaseFn fn) {
  table().insert_or_assign(std::string(type), fn);
}

CaseFn find_case(std::string_view type) {
  const auto it = table().find(type);
  return it == table().end() ? nullptr : it->second;
}

}  // namespace quillkit::testing
