#pragma once

// Nostr profile metadata (the kind-0 record): nine optional texts and any further keys.

#include <optional>
#include <string>

#include "quillkit/json/value.hpp"

namespace quillkit::nostrclient {

struct Metadata {
  std::optional<std::string> name;
  std::optional<std::string> display_name;
  std::optional<std::string> about;
  std::optional<std::string> website;
  std::optional<std::string> picture;
  std::optional<std::string> banner;
  std::optional<std::string> nip05;
  std::optional<std::string> lud06;
  std::optional<std::string> lud16;
  // Further keys with their values, never one of the nine names above.
  json::Object custom;

  // True when no field and no further key is present.
  [[nodiscard]] bool empty() const;

  // One compact JSON object: the nine named fields in the order above, each only when present,
  // then the further keys in ascending byte order.
  [[nodiscard]] std::string to_json() const;

  friend bool operator==(const Metadata&, const Metadata&) = default;
};

}  // namespace quillkit::nostrclient
