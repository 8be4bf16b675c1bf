// The parameter records of the listing methods; they are only ever read, so only their value
// form is compared.

#include "quillfend/src/rpc/events/listing/list.hpp"
#include "quillfend/src/rpc/events/listing/publish.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("ListListingParams",
                    quillfen::testing::value_case<quillfend::rpc::ListListingParams>);
QUILLFEND_CASE_TYPE("PublishListingParams",
                    quillfen::testing::value_case<quillfend::rpc::PublishListingParams>);
}  // namespace
