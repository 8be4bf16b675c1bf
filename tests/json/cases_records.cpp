// Case types of the listing record, its part records and its discounts.

#include "record_case.hpp"
#include "records/src/listing.hpp"

namespace {

using namespace quillfend::records;
using quillfen::testing::record_case;

// Each listing type is registered under its own name, all read through record_case, so a table row
// reaches a reader only when its type string matches one of these names exactly.
QUILLFEND_CASE_TYPE("QuillfenListing", record_case<QuillfenListing>);
QUILLFEND_CASE_TYPE("QuillfenListingProduct", record_case<QuillfenListingProduct>);
QUILLFEND_CASE_TYPE("QuillfenListingLocation", record_case<QuillfenListingLocation>);
QUILLFEND_CASE_TYPE("QuillfenListingQuantity", record_case<QuillfenListingQuantity>);
QUILLFEND_CASE_TYPE("QuillfenListingImage", record_case<QuillfenListingImage>);
QUILLFEND_CASE_TYPE("QuillfenListingImageSize", record_case<QuillfenListingImageSize>);
QUILLFEND_CASE_TYPE("QuillfenListingDiscount", record_case<QuillfenListingDiscount>);

}  // namespace
