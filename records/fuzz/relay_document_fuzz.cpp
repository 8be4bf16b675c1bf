// Whatever a relay serves as its information document: the reader gives a document or one error;
// a document holds what the general JSON reader finds at its seven fields (by name, or by place
// in the array form), and its written form reads back as the same document.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/json/value.hpp"
#include "records/src/relay_document.hpp"

namespace {

using namespace quillkit;
using quillfend::records::QuillfenRelayDocument;

void check(bool condition) {
  if (!condition) std::abort();
}

constexpr std::array<std::string_view, 7> kFields = {
    "name", "description", "pubkey", "contact", "supported_nips", "software", "version"};

const json::Value* member(const json::Value& value, std::size_t field) {
  if (value.is_object()) return value.find(kFields[field]);
  const json::Array& elements = value.as_array();
  return field < elements.size() ? &elements[field] : nullptr;
}

bool same_text(const std::optional<std::string>& kept, const json::Value* given) {
  if (!given || given->is_null()) return !kept;
  return kept && given->is_string() && given->as_string() == *kept;
}

bool same_numbers(const std::optional<std::vector<std::uint16_t>>& kept, const json::Value* given) {
  if (!given || given->is_null()) return !kept;
  if (!kept || !given->is_array() || given->as_array().size() != kept->size()) return false;
  for (std::size_t i = 0; i < kept->size(); ++i) {
    const json::Value& number = given->as_array()[i];
    if (!number.is_u64() || number.as_u64() != (*kept)[i]) return false;
  }
  return true;
}

bool agrees(const QuillfenRelayDocument& document, const json::Value& value) {
  if (!value.is_object() && !value.is_array()) return false;
  return same_text(document.name, member(value, 0)) &&
         same_text(document.description, member(value, 1)) &&
         same_text(document.pubkey, member(value, 2)) &&
         same_text(document.contact, member(value, 3)) &&
         same_numbers(document.supported_nips, member(value, 4)) &&
         same_text(document.software, member(value, 5)) &&
         same_text(document.version, member(value, 6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = quillfend::records::deserialize_relay_document(body);
  if (!document) {
    check(!document.error().to_string().empty());
    return 0;
  }
  // A member no field reads is skipped unread, so only the rest of the text need be JSON.
  if (const auto value = json::parse(body)) check(agrees(*document, *value));
  const std::string written = json::write(quillfend::records::serialize_relay_document(*document));
  const auto again = quillfend::records::deserialize_relay_document(written);
  check(again && *again == *document);
  return 0;
}
