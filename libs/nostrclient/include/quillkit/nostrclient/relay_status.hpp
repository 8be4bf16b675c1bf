#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillkit::nostrclient {

// Where a relay's connection stands. A relay is initialized from being added until a
// connect-all starts it; the network side moves it through the others.
enum class RelayStatus : std::uint8_t {
  Initialized,
  Pending,
  Connecting,
  Connected,
  Disconnected,
  Terminated,
  Banned,
  Sleeping,
};

inline constexpr std::array<RelayStatus, 8> kRelayStatuses = {
    RelayStatus::Initialized, RelayStatus::Pending,      RelayStatus::Connecting,
    RelayStatus::Connected,   RelayStatus::Disconnected, RelayStatus::Terminated,
    RelayStatus::Banned,      RelayStatus::Sleeping,
};

// The status word shown to callers: "Initialized", "Pending", ... "Sleeping".
[[nodiscard]] constexpr std::string_view to_string(RelayStatus status) {
  constexpr std::array<std::string_view, 8> kWords = {
      "Initialized",  "Pending",    "Connecting", "Connected",
      "Disconnected", "Terminated", "Banned",     "Sleeping",
  };
  return kWords[static_cast<std::size_t>(status)];
}

}  // namespace quillkit::nostrclient
