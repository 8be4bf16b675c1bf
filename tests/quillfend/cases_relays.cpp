// The parameter records of relays.add and relays.remove.

#include "quillfend/src/rpc/relays/add.hpp"
#include "quillfend/src/rpc/relays/remove.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("AddParams", quillfen::testing::value_case<quillfend::rpc::AddParams>);
QUILLFEND_CASE_TYPE("RemoveParams", quillfen::testing::value_case<quillfend::rpc::RemoveParams>);
}  // namespace
