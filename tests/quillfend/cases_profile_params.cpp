// The parameter record of events.profile.publish; it is only ever read, so only its value form
// is compared.

#include "quillfend/src/rpc/events/profile/publish.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("PublishProfileParams",
                    quillfen::testing::value_case<quillfend::rpc::PublishProfileParams>);
}  // namespace
