/*
 * Classifies single bytes for URL parsing: ASCII letters, digits and scheme characters, ASCII-only
 * lowercasing, and forbidden host and domain bytes looked up in a 256-entry table built at compile
 * time.
 */
#pragma once

// The URL Standard's classes of ASCII code points, on bytes.

#include <array>
#include <string>
#include <string_view>

namespace quillkit::url {

[[nodiscard]] constexpr bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
// Only A to Z change, so bytes of non-ASCII UTF-8 sequences pass through unchanged.
[[nodiscard]] constexpr char ascii_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}
[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}
// A code point that may follow the first letter of a scheme.
[[nodiscard]] constexpr bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

namespace detail {

enum : unsigned char { kForbiddenHost = 1, kForbiddenDomain = 2 };

// Each entry holds two flag bits, and every byte flagged as forbidden for hosts is also flagged
// for domains, which add the C0 controls, '%' and 0x7F. The explicit length 17 keeps the leading
// NUL, where a plain literal would stop.
constexpr std::array<unsigned char, 256> make_forbidden_table() {
  std::array<unsigned char, 256> table{};
  constexpr std::string_view host("\0\t\n\r #/:<>?@[\\]^|", 17);
  for (char c : host)
    table[static_cast<unsigned char>(c)] = kForbiddenHost | kForbiddenDomain;
  for (unsigned c = 0; c < 0x20; ++c)
    table[c] |= kForbiddenDomain;
  table['%'] |= kForbiddenDomain;
  table[0x7F] |= kForbiddenDomain;
  return table;
}

inline constexpr std::array<unsigned char, 256> kForbiddenTable = make_forbidden_table();

}  // namespace detail

[[nodiscard]] constexpr bool is_forbidden_host_code_point(unsigned char c) {
  return (detail::kForbiddenTable[c] & detail::kForbiddenHost) != 0;
}

[[nodiscard]] constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return (detail::kForbiddenTable[c] & detail::kForbiddenDomain) != 0;
}

}  // namespace quillkit::url
