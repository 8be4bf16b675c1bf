#pragma once

// A signed Nostr event (NIP-01) with its id, its JSON forms and its checks.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/nostrclient/hex.hpp"
#include "quillkit/nostrclient/keys.hpp"

namespace quillkit::nostrclient {

struct EventId : FixedBytes<32> {
  [[nodiscard]] static std::optional<EventId> from_hex(std::string_view text);
  friend auto operator<=>(const EventId&, const EventId&) = default;
};

// A tag is a list of texts, name first; the protocol asks for at least the name, but what a
// relay sends is kept as it came.
using Tag = std::vector<std::string>;
using Tags = std::vector<Tag>;

enum class EventCheckError { IdMismatch, InvalidSignature };
[[nodiscard]] std::string_view to_string(EventCheckError error);

struct EventReadError {
  std::string message;  // what was wrong and at which byte of the text
};

struct Event {
  EventId id;
  PublicKey pubkey;
  std::uint64_t created_at = 0;  // seconds since 1970-01-01 00:00:00 UTC
  std::uint16_t kind = 0;
  Tags tags;
  std::string content;
  Signature sig;

  // The id NIP-01 defines: SHA-256 of [0,pubkey,created_at,kind,tags,content], written as
  // compact standard JSON with the wire form's string escapes, as relays compute it.
  [[nodiscard]] static EventId compute_id(const PublicKey& pubkey, std::uint64_t created_at,
                                          std::uint16_t kind, const Tags& tags,
                                          std::string_view content);

  // The id is checked before the signature: a wrong id is the cheaper and likelier fault.
  [[nodiscard]] std::expected<void, EventCheckError> verify() const;

  // One JSON object with the members id, pubkey, created_at, kind, tags, content, sig (in
  // any order; unknown members are skipped). Hex members must have exactly their length,
  // created_at must be an unsigned integer and kind one from 0 to 65535. Nothing is verified.
  [[nodiscard]] static std::expected<Event, EventReadError> from_json(std::string_view text);

  // The compact wire form, members in the order above.
  [[nodiscard]] std::string to_json() const;
  void append_json(std::string& out) const;

  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace quillkit::nostrclient

template <>
struct std::hash<quillkit::nostrclient::EventId> {
  std::size_t operator()(const quillkit::nostrclient::EventId& id) const noexcept {
    return quillkit::nostrclient::hash_bytes(id);
  }
};
