#include "quillkit/debugrender/node.hpp"

#include <cstdint>
#include <optional>

namespace quillkit::debugrender {

namespace {

constexpr std::string_view kIndentStep = "    ";
constexpr char kHexDigits[] = "0123456789abcdef";

// Code points shown as \u{..} although valid: controls, invisible formatting and separators,
// private use and noncharacters. These are the characters that would hide, reorder or break the
// line of an error message on a terminal.
bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) return false;
  if (cp == 0xad || cp == 0x61c || cp == 0x180e || cp == 0xfeff) return false;
  if (cp >= 0x200b && cp <= 0x200f) return false;
  if (cp >= 0x2028 && cp <= 0x202e) return false;
  if (cp >= 0x2060 && cp <= 0x206f) return false;
  if (cp >= 0xe000 && cp <= 0xf8ff) return false;
  if (cp >= 0xfdd0 && cp <= 0xfdef) return false;
  if (cp >= 0xfff9 && cp <= 0xfffb) return false;
  if ((cp & 0xfffe) == 0xfffe) return false;
  if (cp >= 0xe0000) return false;  // tags, variation selectors supplement, private use planes
  return true;
}

struct Decoded {
  char32_t cp;
  std::size_t length;
};

// Strict UTF-8: overlong forms, surrogates and values past U+10FFFF do not decode.
std::optional<Decoded> decode_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((lead & 0xe0) == 0xc0) {
    length = 2, cp = lead & 0x1f, min = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, cp = lead & 0x0f, min = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(at + i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return Decoded{cp, length};
}

void append_code_point_escape(std::string& out, char32_t cp) {
  out += "\\u{";
  char digits[8];
  int count = 0;
  do {
    digits[count++] = kHexDigits[cp & 0xf];
    cp >>= 4;
  } while (cp != 0);
  while (count > 0)
    out += digits[--count];
  out += '}';
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = decode_utf8(text, at);
    if (!decoded) {
      // A path need not be UTF-8; its stray bytes stay visible instead of being replaced.
      const auto b = static_cast<std::uint8_t>(text[at]);
      out += "\\x";
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 0xf];
      ++at;
      continue;
    }
    switch (decoded->cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (is_printable(decoded->cp)) {
          out.append(text.substr(at, decoded->length));
        } else {
          append_code_point_escape(out, decoded->cp);
        }
    }
    at += decoded->length;
  }
  out += '"';
}

void append_indent(std::string& out, std::size_t depth) {
  for (std::size_t i = 0; i < depth; ++i)
    out += kIndentStep;
}

// A raw text of several lines keeps its later lines at the depth of the field that holds it.
void append_raw(std::string& out, std::string_view text, std::size_t depth) {
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string_view::npos;
       nl = text.find('\n', start)) {
    out.append(text.substr(start, nl + 1 - start));
    append_indent(out, depth);
    start = nl + 1;
  }
  out.append(text.substr(start));
}

void append_node(std::string& out, const Node& node, std::size_t depth) {
  switch (node.kind()) {
    case Node::Kind::Raw:
      append_raw(out, node.text(), depth);
      return;
    case Node::Kind::Quoted:
      append_quoted(out, node.text());
      return;
    case Node::Kind::Unit:
      out += node.text();
      return;
    case Node::Kind::Tuple:
    case Node::Kind::Record:
      break;
  }
  out += node.text();
  // A variant whose field list is empty reads best as its bare name, like a unit.
  if (node.fields().empty()) return;
  const bool record = node.kind() == Node::Kind::Record;
  out += record ? " {\n" : "(\n";
  for (const auto& [name, field] : node.fields()) {
    append_indent(out, depth + 1);
    if (record) {
      out += name;
      out += ": ";
    }
    append_node(out, field, depth + 1);
    out += ",\n";
  }
  append_indent(out, depth);
  out += record ? '}' : ')';
}

}  // namespace

Node Node::raw(std::string_view text) {
  return Node(Kind::Raw, std::string(text));
}

Node Node::quoted(std::string_view text) {
  return Node(Kind::Quoted, std::string(text));
}

Node Node::unit(std::string_view name) {
  return Node(Kind::Unit, std::string(name));
}

Node Node::tuple(std::string_view name, std::vector<Node> fields) {
  Node node(Kind::Tuple, std::string(name));
  node.fields_.reserve(fields.size());
  for (auto& field : fields)
    node.fields_.emplace_back(std::string(), std::move(field));
  return node;
}

Node Node::record(std::string_view name, std::vector<std::pair<std::string, Node>> fields) {
  Node node(Kind::Record, std::string(name));
  node.fields_ = std::move(fields);
  return node;
}

std::string render(const Node& node) {
  std::string out;
  append_node(out, node, 0);
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace quillkit::debugrender
