#pragma once

// The part of a relay's NIP-11 information document that the service understands. A body that
// does not read as a whole is no document at all: no field of it survives.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/json/record.hpp"

namespace quillfend::records {

struct QuillfenRelayDocument {
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  std::optional<std::string> pubkey{};
  std::optional<std::string> contact{};
  // In the relay's order, repeats included; an empty list is present, not absent.
  std::optional<std::vector<std::uint16_t>> supported_nips{};
  std::optional<std::string> software{};
  std::optional<std::string> version{};

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using D = QuillfenRelayDocument;
    return quillkit::json::record("QuillfenRelayDocument", field("name", &D::name),
                                  field("description", &D::description),
                                  field("pubkey", &D::pubkey), field("contact", &D::contact),
                                  field("supported_nips", &D::supported_nips),
                                  field("software", &D::software), field("version", &D::version));
  }
  friend bool operator==(const QuillfenRelayDocument&, const QuillfenRelayDocument&) = default;
};

// The whole body of an HTTP response, taken as raw octets: one JSON value with only white space
// around it, every string read checked as UTF-8.
[[nodiscard]] std::expected<QuillfenRelayDocument, quillkit::json::Error>
deserialize_relay_document(std::string_view body);

// All seven members, null where absent.
[[nodiscard]] quillkit::json::Value serialize_relay_document(const QuillfenRelayDocument& document);

}  // namespace quillfend::records
