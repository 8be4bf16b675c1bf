#pragma once

// A NIP-01 subscription filter: the conditions the daemon asks relays for.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "quillkit/nostrclient/event.hpp"

namespace quillkit::nostrclient {

// Each set that is not empty is one condition an event must meet (it matches when its field
// is in the set); an empty set is no condition and is left out of the JSON form. The limit
// caps how many stored events a relay sends back and takes no part in matching.
struct Filter {
  std::set<EventId> ids;
  std::set<PublicKey> authors;
  std::set<std::uint16_t> kinds;
  std::optional<std::uint64_t> since;  // created_at >= since
  std::optional<std::uint64_t> until;  // created_at <= until
  std::optional<std::uint64_t> limit;

  Filter& id(const EventId& value) {
    ids.insert(value);
    return *this;
  }
  Filter& author(const PublicKey& value) {
    authors.insert(value);
    return *this;
  }
  Filter& kind(std::uint16_t value) {
    kinds.insert(value);
    return *this;
  }

  [[nodiscard]] bool matches(const Event& event) const;

  // Compact JSON with the members ids, authors, kinds, since, until, limit, each only when set.
  [[nodiscard]] std::string to_json() const;
  void append_json(std::string& out) const;

  friend bool operator==(const Filter&, const Filter&) = default;
};

}  // namespace quillkit::nostrclient
