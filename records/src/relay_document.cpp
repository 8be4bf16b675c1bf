/*
 * Turns a relay's information document body into the record and back into a JSON value, both via
 * json_shape.
 */
#include "records/src/relay_document.hpp"

namespace quillfend::records {

std::expected<QuillfenRelayDocument, quillkit::json::Error> deserialize_relay_document(
    std::string_view body) {
  return quillkit::json::read<QuillfenRelayDocument>(body);
}

quillkit::json::Value serialize_relay_document(const QuillfenRelayDocument& document) {
  return quillkit::json::to_value(document);
}

}  // namespace quillfend::records
