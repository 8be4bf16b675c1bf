/*
 * Converts byte spans to lower-case hex text and back, using a 256-entry table that maps each
 * character to its nibble value or to -1.
 */
#include "quillkit/nostrclient/hex.hpp"

namespace quillkit::nostrclient {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// -1 for anything that is not a hex digit; a table keeps event reading free of branches here.
constexpr std::array<std::int8_t, 256> make_nibbles() {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int c = 0; c < 10; ++c)
    table['0' + c] = static_cast<std::int8_t>(c);
  for (int c = 0; c < 6; ++c) {
    table['a' + c] = static_cast<std::int8_t>(10 + c);
    table['A' + c] = static_cast<std::int8_t>(10 + c);
  }
  return table;
}
constexpr auto kNibbles = make_nibbles();

}  // namespace

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
  const std::size_t start = out.size();
  // Grows the string once, then writes two characters per byte through a pointer: byte 0xa5
  // becomes "a5".
  out.resize(start + 2 * bytes.size());
  char* p = out.data() + start;
  for (const std::uint8_t b : bytes) {
    *p++ = kDigits[b >> 4];
    *p++ = kDigits[b & 0x0f];
  }
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_hex(out, bytes);
  return out;
}

bool decode_hex(std::string_view text, std::span<std::uint8_t> out) {
  // The text must have exactly two characters per output byte; any other length fails before out
  // is touched.
  if (text.size() != 2 * out.size()) return false;
  int bad = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The unsigned char cast keeps bytes above 0x7f at indices 128 to 255, which all hold -1.
    const int hi = kNibbles[static_cast<unsigned char>(text[2 * i])];
    const int lo = kNibbles[static_cast<unsigned char>(text[2 * i + 1])];
    // Any invalid character contributes -1, which makes bad negative for good. The loop still runs
    // to the end and writes out either way. Example: "7f" gives hi 7, lo 15, byte 0x7f.
    bad |= hi | lo;
    out[i] = static_cast<std::uint8_t>((static_cast<unsigned>(hi) << 4) |
                                       (static_cast<unsigned>(lo) & 0x0f));
  }
  return bad >= 0;
}

}  // namespace quillkit::nostrclient
