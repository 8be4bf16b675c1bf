#pragma once

#include <cstdint>

namespace quillfen::json::bytes {

// Eight bytes of a string at a time.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}

// Whether any of eight bytes may be a quote, a backslash or a control character: the bytes that
// end a plain run when reading and need an escape when writing. False alarms only send the
// caller to its byte loop.
constexpr bool may_be_special(std::uint64_t v) {
  return (zero_bytes(v ^ (kOnes * '"')) | zero_bytes(v ^ (kOnes * '\\')) |
          ((v - kOnes * 0x20) & ~v & kHighs)) != 0;
}

}  // namespace quillfen::json::bytes
