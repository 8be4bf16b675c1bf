#pragma once

// The URL Standard's percent-encode sets and percent-decoding. Every byte of a multi-byte UTF-8
// sequence is in every set, so encoding the bytes of a code point one by one is the same as
// UTF-8 percent-encoding the code point.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillkit::url {

enum class EncodeSet : std::uint8_t {
  C0Control = 1 << 0,
  Fragment = 1 << 1,
  Query = 1 << 2,
  SpecialQuery = 1 << 3,
  Path = 1 << 4,
  Userinfo = 1 << 5,
};

namespace detail {

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](EncodeSet set, std::string_view chars) {
    for (char c : chars)
      table[static_cast<unsigned char>(c)] |= static_cast<std::uint8_t>(set);
  };
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x20 || b > 0x7E) table[b] = 0xFF;  // in every set
  }
  add(EncodeSet::Fragment, " \"<>`");
  add(EncodeSet::Query, " \"#<>");
  add(EncodeSet::SpecialQuery, " \"#<>'");
  add(EncodeSet::Path, " \"#<>?^`{}");
  add(EncodeSet::Userinfo, " \"#<>?^`{}/:;=@[\\]|");
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();
inline constexpr char hex_upper[] = "0123456789ABCDEF";

}  // namespace detail

[[nodiscard]] inline bool in_set(unsigned char byte, EncodeSet set) {
  return (detail::kEncodeTable[byte] & static_cast<std::uint8_t>(set)) != 0;
}

inline void append_encoded(std::string& out, char c, EncodeSet set) {
  auto byte = static_cast<unsigned char>(c);
  if (!in_set(byte, set)) {
    out.push_back(c);
    return;
  }
  const char escaped[3] = {'%', detail::hex_upper[byte >> 4], detail::hex_upper[byte & 0xF]};
  out.append(escaped, 3);
}

inline void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text)
    append_encoded(out, c, set);
}

[[nodiscard]] inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes "A"; a "%" that is not followed by two hex digits stays as it is.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace quillkit::url
