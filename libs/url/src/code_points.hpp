#pragma once

// The URL Standard's classes of ASCII code points, on bytes.

#include <string_view>

namespace quillfen::url {

[[nodiscard]] constexpr bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
[[nodiscard]] constexpr bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
[[nodiscard]] constexpr char ascii_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}
// A code point that may follow the first letter of a scheme.
[[nodiscard]] constexpr bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

[[nodiscard]] constexpr bool is_forbidden_host_code_point(unsigned char c) {
  constexpr std::string_view forbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return forbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

[[nodiscard]] constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

}  // namespace quillfen::url
