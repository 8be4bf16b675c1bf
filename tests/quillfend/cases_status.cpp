// The parameter record of relays.status.

#include "quillfend/src/rpc/relays/status.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("StatusParams", quillfen::testing::value_case<quillfend::rpc::StatusParams>);
}  // namespace
