#include "core/src/white_space.hpp"

#include <cstddef>
#include <optional>

namespace quillfend::core {
namespace {

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// Every white-space character is at most three bytes long in UTF-8, so decoding those lengths
// suffices; anything else is reported as "not decodable" and ends the trim.
std::optional<Decoded> decode_front(std::string_view s) {
  if (s.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  auto cont = [&](std::size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto bits = [&](std::size_t i) { return static_cast<char32_t>(s[i] & 0x3F); };
  if ((b0 & 0xE0) == 0xC0 && cont(1)) return Decoded{((b0 & 0x1Fu) << 6) | bits(1), 2};
  if ((b0 & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    return Decoded{((b0 & 0x0Fu) << 12) | (bits(1) << 6) | bits(2), 3};
  }
  return std::nullopt;
}

std::optional<Decoded> decode_back(std::string_view s) {
  // Step back over at most two continuation bytes to the lead byte.
  for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const auto b = static_cast<unsigned char>(s[s.size() - len]);
    if ((b & 0xC0) != 0x80) {
      const auto d = decode_front(s.substr(s.size() - len));
      if (d && d->length == len) return d;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Most texts start and end with a visible ASCII character: no decoding is needed for those.
bool is_solid_ascii(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 && b != 0x20 && (b < 0x09 || b > 0x0D);
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  if (!text.empty() && is_solid_ascii(text.front()) && is_solid_ascii(text.back())) return text;
  while (const auto d = decode_front(text)) {
    if (!is_white_space(d->code_point)) break;
    text.remove_prefix(d->length);
  }
  while (const auto d = decode_back(text)) {
    if (!is_white_space(d->code_point)) break;
    text.remove_suffix(d->length);
  }
  return text;
}

bool is_blank(std::string_view text) {
  return trim_white_space(text).empty();
}

}  // namespace quillfend::core
