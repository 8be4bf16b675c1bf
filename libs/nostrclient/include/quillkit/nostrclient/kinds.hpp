#pragma once

// The event kinds this library builds or asks for, in one place (NIP-01, NIP-99).

#include <cstdint>

namespace quillkit::nostrclient::kinds {

inline constexpr std::uint16_t kMetadata = 0;
inline constexpr std::uint16_t kTextNote = 1;
// Addressable: relays keep one event per author and "d" tag value.
inline constexpr std::uint16_t kClassifiedListing = 30402;

}  // namespace quillkit::nostrclient::kinds
