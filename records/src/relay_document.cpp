#include "records/src/relay_document.hpp"

namespace quillfend::records {

std::expected<QuillfenRelayDocument, quillfen::json::Error> deserialize_relay_document(
    std::string_view body) {
  return quillfen::json::read<QuillfenRelayDocument>(body);
}

quillfen::json::Value serialize_relay_document(const QuillfenRelayDocument& document) {
  return quillfen::json::to_value(document);
}

}  // namespace quillfend::records
