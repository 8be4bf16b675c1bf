/*
 * Escapes text into a JSON string, using a per-byte table of escape letters. Runs of bytes that
 * need no escape are copied with a single append.
 */
#include "json_text.hpp"

#include <array>
#include <cstdint>
#include <span>

#include "quillfen/nostrclient/hex.hpp"

namespace quillfen::nostrclient::detail {
namespace {

// The escape letter of each byte that must be escaped, 'u' for \u00XX, 0 for verbatim.
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c)
    table[c] = 'u';
  table['\n'] = 'n';
  table['"'] = '"';
  table['\\'] = '\\';
  table['\r'] = 'r';
  table['\t'] = 't';
  table['\b'] = 'b';
  table['\f'] = 'f';
  return table;
}
constexpr auto kEscapes = make_escapes();

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  append_json_escaped(out, text);
  out += '"';
}

void append_json_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char e = kEscapes[static_cast<unsigned char>(text[i])];
    if (e == 0) continue;
    out.append(text, plain, i - plain);
    out += '\\';
    out += e;
    if (e == 'u') {
      const auto c = static_cast<std::uint8_t>(text[i]);
      out += "00";
      append_hex(out, std::span(&c, 1));
    }
    plain = i + 1;
  }
  // Writes the tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text, plain);
}

}  // namespace quillfen::nostrclient::detail
