#include "records/src/listing_discount.hpp"

namespace quillfend::records {

std::expected<QuillfenListingDiscount, quillfen::json::Error> deserialize_listing_discount(
    std::string_view text) {
  return quillfen::json::read<QuillfenListingDiscount>(text);
}

std::string serialize_listing_discount(const QuillfenListingDiscount& discount) {
  return quillfen::json::to_text(discount);
}

quillfen::json::Value serialize_listing_discount_value(const QuillfenListingDiscount& discount) {
  return quillfen::json::to_value(discount);
}

}  // namespace quillfend::records
