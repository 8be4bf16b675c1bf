/*
 * Reads and writes one listing discount as whole JSON text or as a JSON value, both driven by the
 * tagged shape the header declares.
 */
#include "records/src/listing_discount.hpp"

namespace quillfend::records {

std::expected<QuillfenListingDiscount, quillkit::json::Error> deserialize_listing_discount(
    std::string_view text) {
  // On a fault the caller gets only the error, never a partly read discount.
  return quillkit::json::read<QuillfenListingDiscount>(text);
}

std::string serialize_listing_discount(const QuillfenListingDiscount& discount) {
  return quillkit::json::to_text(discount);
}

quillkit::json::Value serialize_listing_discount_value(const QuillfenListingDiscount& discount) {
  return quillkit::json::to_value(discount);
}

}  // namespace quillfend::records
