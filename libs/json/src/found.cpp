#include <charconv>

#include "quillkit/json/reader.hpp"

namespace quillkit::json {

std::string found_number(const Number& number) {
  std::string out;
  char digits[24];
  switch (number.kind) {
    case Number::Kind::UnsignedInt:
      out.append("integer `").append(digits, std::to_chars(digits, digits + 24, number.u).ptr);
      break;
    case Number::Kind::SignedInt:
      out.append("integer `").append(digits, std::to_chars(digits, digits + 24, number.i).ptr);
      break;
    case Number::Kind::Floating:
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

}  // namespace quillkit::json
