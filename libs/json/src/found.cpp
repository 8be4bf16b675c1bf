#include <charconv>

#include "quillfen/json/reader.hpp"
#include "utf8.hpp"

namespace quillfen::json {

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int length = 0;
    std::uint32_t min = 0;
    std::uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      cp = c & 0x1F;
      min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      cp = c & 0x0F;
      min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      cp = c & 0x07;
      min = 0x10000;
    } else {
      return false;
    }
    if (end - p < length) return false;
    for (int k = 1; k < length; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string found_number(const Number& number) {
  std::string out;
  char digits[24];
  switch (number.kind) {
    case Number::Kind::unsigned_int:
      out.append("integer `").append(digits, std::to_chars(digits, digits + 24, number.u).ptr);
      break;
    case Number::Kind::signed_int:
      out.append("integer `").append(digits, std::to_chars(digits, digits + 24, number.i).ptr);
      break;
    case Number::Kind::floating:
      out.append("floating point `");
      write_double(out, number.d);
      break;
  }
  out.push_back('`');
  return out;
}

// The quoted form mirrors a debug rendering of text: quotes, backslashes and the usual control
// characters get their short escapes, other control characters (C0, DEL and C1) "\u{hex}".
std::string found_string(std::string_view text) {
  // Built by append rather than from a literal: g++ 12 at -O3 reports a false -Wrestrict for
  // the literal's copy once this function is inlined.
  std::string out;
  out.reserve(text.size() + 10);
  out.append("string \"");
  const auto hex_escape = [&out](unsigned byte) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\u{";
    if (byte >= 16) out += kHex[byte >> 4];
    out += kHex[byte & 15];
    out += '}';
  };

  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out.append("\\\"");
        continue;
      case '\\':
        out.append("\\\\");
        continue;
      case '\n':
        out.append("\\n");
        continue;
      case '\r':
        out.append("\\r");
        continue;
      case '\t':
        out.append("\\t");
        continue;
      case '\0':
        out.append("\\0");
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      hex_escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      hex_escape(static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace quillfen::json
