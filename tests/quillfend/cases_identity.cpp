// The identity file's record.

#include "quillfend/src/identity.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("Identity", quillkit::testing::record_case<quillfend::Identity>);
}  // namespace
