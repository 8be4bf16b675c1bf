#pragma once

// The event kinds this library builds or asks for, in one place (NIP-01, NIP-99).

#include <cstdint>

namespace quillfen::nostrclient::kinds {

inline constexpr std::uint16_t metadata = 0;
inline constexpr std::uint16_t text_note = 1;
// Addressable: relays keep one event per author and "d" tag value.
inline constexpr std::uint16_t classified_listing = 30402;

}  // namespace quillfen::nostrclient::kinds
