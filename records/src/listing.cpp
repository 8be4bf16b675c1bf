#include "records/src/listing.hpp"

namespace quillfend::records {

std::expected<QuillfenListing, quillkit::json::Error> deserialize_listing(std::string_view text) {
  return quillkit::json::read<QuillfenListing>(text);
}

std::string serialize_listing(const QuillfenListing& listing) {
  // Typical contents run to a few KB: one allocation up front saves the growth steps.
  constexpr std::size_t kTypicalContent = 2048;
  std::string out;
  out.reserve(kTypicalContent);
  quillkit::json::write_text_to(out, listing);
  return out;
}

quillkit::json::Value serialize_listing_value(const QuillfenListing& listing) {
  return quillkit::json::to_value(listing);
}

}  // namespace quillfend::records
