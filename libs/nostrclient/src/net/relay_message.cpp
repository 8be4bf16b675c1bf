#include "net/relay_message.hpp"

#include <cstdint>

namespace quillfen::nostrclient {
namespace {

// A cursor over one message. Only what the five message kinds need is understood: strings,
// booleans and the extent of any value; the event object itself is read by Event::from_json.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool consume(char c) {
    skip_ws();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  [[nodiscard]] bool at_end() {
    skip_ws();
    return p_ == end_;
  }

  std::optional<std::string> string() {
    skip_ws();
    if (p_ == end_ || *p_ != '"') return std::nullopt;
    ++p_;
    std::string out;
    while (p_ != end_ && *p_ != '"') {
      auto c = static_cast<unsigned char>(*p_++);
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (p_ == end_ || !escape(out)) return std::nullopt;
    }
    if (p_ == end_) return std::nullopt;
    ++p_;
    return out;
  }

  std::optional<bool> boolean() {
    skip_ws();
    if (literal("true")) return true;
    if (literal("false")) return false;
    return std::nullopt;
  }

  // The raw text of the next object or array, found by bracket depth outside strings; the
  // value's own reader decides whether it is well formed.
  std::optional<std::string_view> raw_container() {
    skip_ws();
    if (p_ == end_ || (*p_ != '{' && *p_ != '[')) return std::nullopt;
    const char* start = p_;
    std::size_t depth = 0;
    do {
      char c = *p_;
      if (c == '"') {
        if (!skip_string()) return std::nullopt;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++p_;
    } while (depth > 0 && p_ != end_);
    if (depth != 0) return std::nullopt;
    return std::string_view(start, static_cast<std::size_t>(p_ - start));
  }

 private:
  const char* p_;
  const char* end_;

  void skip_ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  bool skip_string() {
    ++p_;
    while (p_ != end_ && *p_ != '"')
      p_ += *p_ == '\\' && p_ + 1 != end_ ? 2 : 1;
    if (p_ == end_) return false;
    ++p_;
    return true;
  }

  std::optional<std::uint32_t> hex4() {
    if (end_ - p_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  }

  bool escape(std::string& out) {
    switch (*p_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return unicode(out);
      default:
        return false;
    }
  }

  bool unicode(std::string& out) {
    auto unit = hex4();
    if (!unit) return false;
    std::uint32_t code = *unit;
    if (code >= 0xD800 && code <= 0xDBFF) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      auto low = hex4();
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
    } else if (code >= 0xDC00 && code <= 0xDFFF) {
      return false;
    }
    append_utf8(out, code);
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t code) {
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
};

// Reads ", <string>" pairs and the closing bracket for the messages made only of strings.
std::optional<std::string> next_string(Cursor& in) {
  if (!in.consume(',')) return std::nullopt;
  return in.string();
}

bool closes(Cursor& in) {
  return in.consume(']') && in.at_end();
}

std::optional<RelayMessage> read_event(Cursor& in) {
  auto subscription = next_string(in);
  if (!subscription || !in.consume(',')) return std::nullopt;
  auto event = in.raw_container();
  if (!event || !closes(in)) return std::nullopt;
  return EventMessage{std::move(*subscription), *event};
}

std::optional<RelayMessage> read_ok(Cursor& in) {
  auto id_text = next_string(in);
  if (!id_text || !in.consume(',')) return std::nullopt;
  auto accepted = in.boolean();
  auto message = next_string(in);
  if (!accepted || !message || !closes(in)) return std::nullopt;
  auto id = EventId::from_hex(*id_text);
  if (!id) return std::nullopt;
  return OkMessage{*id, *accepted, std::move(*message)};
}

std::optional<RelayMessage> read_eose(Cursor& in) {
  auto subscription = next_string(in);
  if (!subscription || !closes(in)) return std::nullopt;
  return EoseMessage{std::move(*subscription)};
}

std::optional<RelayMessage> read_closed(Cursor& in) {
  auto subscription = next_string(in);
  if (!subscription) return std::nullopt;
  // The reason is optional in older relays.
  std::string message;
  if (in.consume(',')) {
    auto reason = in.string();
    if (!reason) return std::nullopt;
    message = std::move(*reason);
  }
  if (!closes(in)) return std::nullopt;
  return ClosedMessage{std::move(*subscription), std::move(message)};
}

std::optional<RelayMessage> read_notice(Cursor& in) {
  auto message = next_string(in);
  if (!message || !closes(in)) return std::nullopt;
  return NoticeMessage{std::move(*message)};
}

void append_quoted(std::string& out, std::string_view plain) {
  out += '"';
  out += plain;
  out += '"';
}

}  // namespace

std::optional<RelayMessage> read_relay_message(std::string_view text) {
  Cursor in(text);
  if (!in.consume('[')) return std::nullopt;
  auto verb = in.string();
  if (!verb) return std::nullopt;
  if (*verb == "EVENT") return read_event(in);
  if (*verb == "OK") return read_ok(in);
  if (*verb == "EOSE") return read_eose(in);
  if (*verb == "CLOSED") return read_closed(in);
  if (*verb == "NOTICE") return read_notice(in);
  return std::nullopt;
}

std::string event_message(const Event& event) {
  std::string out = R"(["EVENT",)";
  event.append_json(out);
  out += ']';
  return out;
}

std::string req_message(std::string_view subscription, const Filter& filter) {
  std::string out = R"(["REQ",)";
  append_quoted(out, subscription);
  out += ',';
  filter.append_json(out);
  out += ']';
  return out;
}

std::string close_message(std::string_view subscription) {
  std::string out = R"(["CLOSE",)";
  append_quoted(out, subscription);
  out += ']';
  return out;
}

}  // namespace quillfen::nostrclient
