#pragma once

// Lower-case hexadecimal, the form in which keys, ids and signatures travel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillkit::nostrclient {

// Appends two lower-case digits per byte, high nibble first.
void append_hex(std::string& out, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string to_hex(std::span<const std::uint8_t> bytes);

// Decodes exactly out.size() bytes from 2 * out.size() digits of either case. Returns false (and
// leaves `out` unspecified) on a wrong length or a non-digit.
[[nodiscard]] bool decode_hex(std::string_view text, std::span<std::uint8_t> out);

template <std::size_t N>
[[nodiscard]] std::optional<std::array<std::uint8_t, N>> hex_array(std::string_view text) {
  std::array<std::uint8_t, N> bytes{};
  if (!decode_hex(text, bytes)) return std::nullopt;
  return bytes;
}

// A value of N bytes that travels as 2N lower-case hex digits (keys, ids, signatures). The
// byte order is the comparison order, which is also the order of their hex texts.
template <std::size_t N>
struct FixedBytes {
  std::array<std::uint8_t, N> bytes{};

  [[nodiscard]] std::string to_hex() const { return nostrclient::to_hex(bytes); }
  friend auto operator<=>(const FixedBytes&, const FixedBytes&) = default;
};

// Ids and keys are hashes or curve points: any eight of their bytes already spread well.
template <std::size_t N>
[[nodiscard]] std::size_t hash_bytes(const FixedBytes<N>& value) {
  static_assert(N >= sizeof(std::size_t));
  std::size_t h = 0;
  for (std::size_t i = 0; i < sizeof(std::size_t); ++i)
    h = (h << 8) | value.bytes[i];
  return h;
}

}  // namespace quillkit::nostrclient
