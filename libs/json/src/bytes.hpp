#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quillkit::json::bytes {

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Eight bytes of a string at a time.
inline constexpr std::uint64_t kOnes = 0x0101010101010101;
inline constexpr std::uint64_t kHighs = 0x8080808080808080;

constexpr std::uint64_t zero_bytes(std::uint64_t v) {
  return (v - kOnes) & ~v & kHighs;
}

// The high bit of every byte that may be a quote, a backslash or a control character: the bytes
// that end a plain run when reading and need an escape when writing. Bits above a true hit may
// be false alarms; the lowest set bit is always a true hit.
constexpr std::uint64_t special_bytes(std::uint64_t v) {
  return zero_bytes(v ^ (kOnes * '"')) | zero_bytes(v ^ (kOnes * '\\')) |
         ((v - kOnes * 0x20) & ~v & kHighs);
}

inline std::uint64_t load(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The last `count` (1 to 7) bytes before `end`, padded above with bytes that are never special,
// so that the end of a string takes the path of its middle; `end - 8` must lie in the buffer.
inline std::uint64_t load_tail(const char* end, std::size_t count) {
  return (load(end - 8) >> (8 * (8 - count))) | ((kOnes * 'a') << (8 * count));
}

// The number of bytes before the first special one of a chunk whose mask is not zero.
constexpr unsigned first_special(std::uint64_t mask) {
  return static_cast<unsigned>(std::countr_zero(mask)) / 8;
}

}  // namespace quillkit::json::bytes
