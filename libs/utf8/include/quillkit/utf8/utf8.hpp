#pragma once

// Well-formed UTF-8 as RFC 3629 has it: no overlong forms, no surrogates, nothing past U+10FFFF.
// Header-only so that every reader inlines the check into its own loop.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace quillkit::utf8 {

// The length of the well-formed sequence that starts at `i`, or, when there is none, minus the
// length of its maximal ill-formed prefix (at least one byte), which is how far the Encoding
// Standard's decoder steps past it.
[[nodiscard]] inline std::ptrdiff_t sequence_at(std::string_view text, std::size_t i) noexcept {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The second byte's range is narrower after some leads: that is where overlong forms,
  // surrogates and code points past U+10FFFF are refused.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= text.size()) return -static_cast<std::ptrdiff_t>(k);
    const unsigned char b = byte(i + k);
    if (b < low || b > high) return -static_cast<std::ptrdiff_t>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The code point of the well-formed sequence at `i`, or nothing when none starts there.
[[nodiscard]] inline std::optional<Decoded> decode_at(std::string_view text,
                                                      std::size_t i) noexcept {
  const std::ptrdiff_t n = sequence_at(text, i);
  if (n < 0) return std::nullopt;
  const auto length = static_cast<std::size_t>(n);
  const auto lead = static_cast<unsigned char>(text[i]);
  char32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  return Decoded{code, length};
}

// The offset of the first byte that does not start a well-formed sequence, or nothing when the
// whole text is well-formed.
[[nodiscard]] inline std::optional<std::size_t> find_invalid(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // Most text that passes through here is ASCII: skip eight such bytes at a time.
    if (i + 8 <= text.size()) {
      std::uint64_t chunk = 0;
      std::memcpy(&chunk, text.data() + i, 8);
      if ((chunk & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const std::ptrdiff_t n = sequence_at(text, i);
    if (n < 0) return i;
    i += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

[[nodiscard]] inline bool is_valid(std::string_view text) noexcept {
  return !find_invalid(text).has_value();
}

// Appends one code point; the caller has already refused surrogates and values past U+10FFFF.
inline void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, as the Encoding Standard's
// UTF-8 decoder reads it.
[[nodiscard]] inline std::string replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::ptrdiff_t n = sequence_at(text, i);
    if (n > 0) {
      out.append(text.substr(i, static_cast<std::size_t>(n)));
      i += static_cast<std::size_t>(n);
    } else {
      out.append("\xEF\xBF\xBD");
      i += static_cast<std::size_t>(-n);
    }
  }
  return out;
}

}  // namespace quillkit::utf8
