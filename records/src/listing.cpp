#include "records/src/listing.hpp"

namespace quillfend::records {

std::expected<QuillfenListing, quillfen::json::Error> deserialize_listing(std::string_view text) {
  return quillfen::json::read<QuillfenListing>(text);
}

std::string serialize_listing(const QuillfenListing& listing) {
  return quillfen::json::to_text(listing);
}

quillfen::json::Value serialize_listing_value(const QuillfenListing& listing) {
  return quillfen::json::to_value(listing);
}

}  // namespace quillfend::records
