// Case types of the listing record, its part records and its discounts, of the profile record
// and of the relay document.

#include "records/src/listing.hpp"
#include "records/src/profile.hpp"
#include "records/src/relay_document.hpp"
#include "tests/support/record_case.hpp"

namespace {

using namespace quillfend::records;
using quillkit::testing::record_case;
using quillkit::testing::value_case;

QUILLFEND_CASE_TYPE("QuillfenListing", record_case<QuillfenListing>);
QUILLFEND_CASE_TYPE("QuillfenListingProduct", record_case<QuillfenListingProduct>);
QUILLFEND_CASE_TYPE("QuillfenListingLocation", record_case<QuillfenListingLocation>);
QUILLFEND_CASE_TYPE("QuillfenListingQuantity", record_case<QuillfenListingQuantity>);
QUILLFEND_CASE_TYPE("QuillfenListingImage", record_case<QuillfenListingImage>);
QUILLFEND_CASE_TYPE("QuillfenListingImageSize", record_case<QuillfenListingImageSize>);
QUILLFEND_CASE_TYPE("QuillfenListingDiscount", record_case<QuillfenListingDiscount>);
QUILLFEND_CASE_TYPE("QuillfenProfile", value_case<QuillfenProfile>);
QUILLFEND_CASE_TYPE("QuillfenRelayDocument", value_case<QuillfenRelayDocument>);

}  // namespace
