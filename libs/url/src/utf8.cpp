/*
 * Checks and repairs UTF-8: sequence_at measures one sequence at an offset, is_valid_utf8 stops at
 * the first ill-formed one, and replace_invalid_utf8 copies each well-formed sequence and writes
 * one U+FFFD per ill-formed prefix, stepping past exactly that prefix's length.
 */
#include "utf8.hpp"

#include <cstddef>

namespace quillfen::url {
namespace {

// The length of the well-formed sequence that starts at `i`, or, when there is none, minus the
// length of its maximal ill-formed prefix (at least one byte).
std::ptrdiff_t sequence_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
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
    // A sequence cut off by the end counts only its present bytes: "\xE2\x82" at the end yields -2
    // and so one U+FFFD for both bytes.
    if (i + k >= text.size()) return -static_cast<std::ptrdiff_t>(k);
    const unsigned char b = byte(i + k);
    // The narrowed range applies to the first continuation byte only. For "\xE0\x80" the 0x80 is
    // below 0xA0, so the result is -1: one U+FFFD, then the lone 0x80 gives a second.
    if (b < low || b > high) return -static_cast<std::ptrdiff_t>(k);
    low = 0x80;
    high = 0xBF;
  }
  return static_cast<std::ptrdiff_t>(length);
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::ptrdiff_t n = sequence_at(text, i);
    if (n < 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view text) {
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

}  // namespace quillfen::url
