// JSON5: JSON with comments, trailing commas, single-quoted strings, unquoted keys, hex
// numbers, leading or trailing decimal points, an explicit plus sign, Infinity and NaN, more
// string escapes and line continuations. Errors read "{message} at line {L} column {C}", the
// column counting bytes as the JSON reader does.

#include <fmt/format.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "quillkit/utf8/utf8.hpp"
#include "tree.hpp"

namespace quillkit::settings::detail {
namespace {

// A reader error: its message and the byte offset in the text where it was found, which only
// read_json5 turns into a line and column.
struct Failure {
  std::string message;
  std::size_t offset;
};

template <class T>
using Result = std::expected<T, Failure>;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  // Valid only after is_hex_digit; OR-ing 0x20 lower-cases an ASCII letter, so 'B' (0x42) becomes
  // 'b' (0x62) and gives 'b' - 'a' + 10 = 11.
  return (c | 0x20) - 'a' + 10;
}
// `first` forbids a leading digit, so the key a1 is read while 1a is refused.
bool is_identifier_ascii(char c, bool first) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         (!first && is_digit(c));
}

double parse_double(const std::string& text) {
  // The text is checked already; strtod_l keeps the decimal point a dot whatever the process
  // locale, and gives infinity or zero where the exponent runs out of range.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

// A recursive-descent reader over borrowed text, which must outlive it: pos_ is the byte offset of
// the next unread character, and depth_ counts the lists and tables open around it, capped at
// kMaxDepth.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // A document is one value with blanks and comments around it; anything left after them, as in "1
  // 2", is "trailing characters".
  Result<json::Value> document() {
    auto skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    auto value = read_value();
    if (!value) return value;
    skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    if (pos_ < text_.size()) return fail("trailing characters");
    return value;
  }

 private:
  std::unexpected<Failure> fail(std::string message) const {
    return fail_at(std::move(message), pos_);
  }
  std::unexpected<Failure> fail_at(std::string message, std::size_t offset) const {
    return std::unexpected(Failure{std::move(message), offset});
  }

  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }
  // At the end peek gives '\0', which matches no digit, quote, bracket or separator, so callers
  // test the next character without a bounds check.
  [[nodiscard]] char peek() const { return at_end() ? '\0' : text_[pos_]; }
  [[nodiscard]] bool looking_at(std::string_view word) const {
    return text_.substr(pos_).starts_with(word);
  }

  // The byte length of a white-space or line-terminator code point beyond ASCII at pos_.
  [[nodiscard]] std::size_t unicode_space() const {
    static constexpr std::string_view spaces[] = {
        "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
        "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
        "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
    for (const auto space : spaces) {
      if (looking_at(space)) return space.size();
    }
    return 0;
  }

  [[nodiscard]] std::size_t line_terminator() const {
    if (peek() == '\n' || peek() == '\r') return 1;
    if (looking_at("\xE2\x80\xA8") || looking_at("\xE2\x80\xA9")) return 3;
    return 0;
  }

  // Skips ASCII white space, the wider spaces, line comments and block comments in any mix; a line
  // comment stops before its line break, which the next round then skips.
  Result<void> skip_blank() {
    while (!at_end()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
        ++pos_;
      } else if (const std::size_t width = unicode_space()) {
        pos_ += width;
      } else if (looking_at("//")) {
        while (!at_end() && line_terminator() == 0)
          ++pos_;
      } else if (looking_at("/*")) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          // The error is placed at the end of the text, so its line and column point past the
          // whole unclosed comment.
          pos_ = text_.size();
          return fail("EOF while parsing a comment");
        }
        pos_ = end + 2;
      } else {
        break;
      }
    }
    return {};
  }

  // Chooses the kind from the first character; 'I' and 'N' start Infinity and NaN, and '.' starts
  // a number with no whole part.
  Result<json::Value> read_value() {
    if (at_end()) return fail("EOF while parsing a value");
    const char c = peek();
    if (c == '{') return read_object();
    if (c == '[') return read_array();
    if (c == '"' || c == '\'') {
      auto text = read_string();
      if (!text) return std::unexpected(text.error());
      return json::Value(*std::move(text));
    }
    if (is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'I' || c == 'N') {
      return read_number();
    }
    // Literals match as prefixes: in "trueish" true is read and "ish" is left for the caller,
    // which then fails on it.
    for (const auto& [word, value] : {std::pair{"null", json::Value()},
                                      {"true", json::Value(true)},
                                      {"false", json::Value(false)}}) {
      if (looking_at(word)) {
        pos_ += std::string_view(word).size();
        return value;
      }
    }
    return fail("expected value");
  }

  // Counts one more open level before stepping over the opening bracket; each successful return of
  // read_array and read_object takes it back.
  Result<void> enter() {
    if (++depth_ > kMaxDepth) return fail("recursion limit exceeded");
    ++pos_;
    return skip_blank();
  }

  // After an element: "," (then possibly the closing bracket) or the closing bracket itself.
  Result<bool> next_element(char close, std::string_view expected) {
    auto skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    if (peek() == close) {
      ++pos_;
      return false;
    }
    if (at_end())
      return fail(fmt::format("EOF while parsing {}", close == ']' ? "a list" : "an object"));
    if (peek() != ',') return fail(fmt::format("expected {}", expected));
    ++pos_;
    skipped = skip_blank();
    if (!skipped) return std::unexpected(skipped.error());
    if (peek() == close) {
      ++pos_;
      return false;
    }
    return true;
  }

  // The empty list is handled before the loop because read_value would fail on the ']' itself.
  Result<json::Value> read_array() {
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    json::Array list;
    if (peek() == ']') {
      ++pos_;
      --depth_;
      return list;
    }
    for (;;) {
      auto value = read_value();
      if (!value) return value;
      list.push_back(*std::move(value));
      auto more = next_element(']', "`,` or `]`");
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    --depth_;
    return list;
  }

  // Each member is key, ':', value; insert_folded adds it under its folded key, so a repeated key
  // goes by the tree's merging rule instead of being an error.
  Result<json::Value> read_object() {
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    json::Object table;
    if (peek() == '}') {
      ++pos_;
      --depth_;
      return table;
    }
    for (;;) {
      auto key = read_key();
      if (!key) return std::unexpected(key.error());
      auto skipped = skip_blank();
      if (!skipped) return std::unexpected(skipped.error());
      if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
      ++pos_;
      skipped = skip_blank();
      if (!skipped) return std::unexpected(skipped.error());
      auto value = read_value();
      if (!value) return value;
      insert_folded(table, *key, *std::move(value));
      auto more = next_element('}', "`,` or `}`");
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
    }
    --depth_;
    return table;
  }

  Result<std::string> read_key() {
    if (peek() == '"' || peek() == '\'') return read_string();
    std::string key;
    while (!at_end()) {
      const char c = peek();
      if (is_identifier_ascii(c, key.empty())) {
        key += c;
        ++pos_;
      } else if (c == '\\') {
        if (!looking_at("\\u")) return fail("invalid escape");
        // Steps onto the 'u', since read_hex skips the escape letter itself.
        ++pos_;
        auto code = read_unicode_escape();
        if (!code) return std::unexpected(code.error());
        utf8::append(key, *code);
      } else if (static_cast<unsigned char>(c) >= 0x80 && unicode_space() == 0) {
        // Letters beyond ASCII: taken as they stand, whole UTF-8 sequences at a time.
        do {
          key += text_[pos_++];
        } while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80);
      } else {
        break;
      }
    }
    if (key.empty())
      return fail(at_end() ? "EOF while parsing an object"
                           : "key must be a string or an identifier");
    return key;
  }

  // After "\u": four hex digits, and a second escape when they are a high surrogate.
  Result<char32_t> read_unicode_escape() {
    auto unit = read_hex(4);
    if (!unit) return unit;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      if (!looking_at("\\u")) return fail("lone leading surrogate in hex escape");
      ++pos_;
      auto low = read_hex(4);
      if (!low) return low;
      if (*low < 0xDC00 || *low > 0xDFFF) return fail("invalid unicode code point");
      return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    // A low surrogate with no high one before it is refused.
    if (*unit >= 0xDC00 && *unit <= 0xDFFF) return fail("invalid unicode code point");
    return *unit;
  }

  // Reads `count` hex digits after the escape letter, which pos_ points at.
  Result<char32_t> read_hex(std::size_t count) {
    ++pos_;
    char32_t code = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (!is_hex_digit(peek()))
        return fail(at_end() ? "EOF while parsing a string" : "invalid escape");
      code = (code << 4) | static_cast<char32_t>(hex_value(peek()));
      ++pos_;
    }
    return code;
  }

  // Copies bytes up to the matching quote, so each quote kind closes only itself. A raw CR or LF
  // fails; an escaped line break is a continuation handled in read_escape.
  Result<std::string> read_string() {
    const char quote = peek();
    ++pos_;
    std::string out;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = peek();
      if (c == quote) {
        ++pos_;
        return out;
      }
      if (c == '\n' || c == '\r') return fail("line break in a string");
      if (c != '\\') {
        out += c;
        ++pos_;
        continue;
      }
      ++pos_;
      auto escaped = read_escape(out);
      if (!escaped) return std::unexpected(escaped.error());
    }
  }

  // After a backslash inside a string.
  Result<void> read_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    // A CR LF pair is consumed whole as one break, so no stray LF is left in the string.
    if (const std::size_t width = line_terminator()) {
      // A line continuation: the backslash and the line break vanish.
      pos_ += looking_at("\r\n") ? 2 : width;
      return {};
    }
    const char c = peek();
    switch (c) {
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '0':
        // "\0" gives one NUL byte, but "\01" fails.
        if (pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1])) return fail("invalid escape");
        out += '\0';
        break;
      // The two hex digits name a code point stored as UTF-8, so \xE9 appends the two bytes of
      // U+00E9. It returns early because read_hex has already moved past the digits.
      case 'x': {
        auto code = read_hex(2);
        if (!code) return std::unexpected(code.error());
        utf8::append(out, *code);
        return {};
      }
      case 'u': {
        auto code = read_unicode_escape();
        if (!code) return std::unexpected(code.error());
        utf8::append(out, *code);
        return {};
      }
      default:
        if (is_digit(c)) return fail("invalid escape");
        // Any other character stands for itself: \' \" \\ \/ and the rest.
        out += c;
        break;
    }
    ++pos_;
    return {};
  }

  // Reads an optional sign, then Infinity, NaN, a hex number or a decimal with optional whole
  // part, fraction and exponent. An integral decimal that fits 64 bits becomes an integer; any
  // other goes through parse_double on its whole text.
  Result<json::Value> read_number() {
    const std::size_t start = pos_;
    bool negative = false;
    if (peek() == '+' || peek() == '-') {
      negative = peek() == '-';
      ++pos_;
    }
    for (const auto& [word, value] :
         {std::pair{"Infinity", std::numeric_limits<double>::infinity()},
          {"NaN", std::numeric_limits<double>::quiet_NaN()}}) {
      if (looking_at(word)) {
        pos_ += std::string_view(word).size();
        return json::Value(negative ? -value : value);
      }
    }
    if (looking_at("0x") || looking_at("0X")) return read_hex_number(negative);
    const std::size_t digits_start = pos_;
    std::size_t whole = 0;
    while (is_digit(peek())) {
      ++pos_;
      ++whole;
    }
    // A leading zero may not be followed by more digits: "012" fails, with the error placed at the
    // '1'.
    if (whole > 1 && text_[digits_start] == '0') return fail_at("invalid number", digits_start + 1);
    bool integral = true;
    std::size_t fraction = 0;
    if (peek() == '.') {
      integral = false;
      ++pos_;
      while (is_digit(peek())) {
        ++pos_;
        ++fraction;
      }
    }
    // A whole part or a fraction is required, so ".5" and "5." pass while "." and "+." fail.
    if (whole == 0 && fraction == 0) return fail("invalid number");
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      // An exponent needs a digit: "1e" and "1e+" fail.
      if (!is_digit(peek())) return fail("invalid number");
      while (is_digit(peek()))
        ++pos_;
    }
    const std::string_view digits = text_.substr(digits_start, pos_ - digits_start);
    if (integral) {
      std::uint64_t magnitude = 0;
      const auto [end, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
      // Falls back to the double when the digits exceed 64 bits, as 18446744073709551616 does, and
      // for "-0", which becomes -0.0 there.
      if (error == std::errc{} && (magnitude != 0 || !negative))
        return signed_integer(magnitude, negative);
    }
    const std::string number(text_.substr(start, pos_ - start));
    // Example: "-1.5e3" reaches here and gives -1500.0.
    return json::Value(parse_double(number[0] == '+' ? number.substr(1) : number));
  }

  // Keeps the exact value and a double approximation side by side; once a shift would push bits
  // past 64, as in 0x10000000000000000, the double is returned, so a long hex number loses
  // precision instead of failing.
  Result<json::Value> read_hex_number(bool negative) {
    pos_ += 2;
    const std::size_t digits_start = pos_;
    std::uint64_t magnitude = 0;
    double approx = 0;
    bool overflow = false;
    while (is_hex_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(hex_value(peek()));
      overflow = overflow || magnitude > (UINT64_MAX >> 4);
      magnitude = (magnitude << 4) | digit;
      approx = approx * 16 + static_cast<double>(digit);
      ++pos_;
    }
    if (pos_ == digits_start) return fail("invalid number");
    if (overflow) return json::Value(negative ? -approx : approx);
    return signed_integer(magnitude, negative);
  }

  // Non-negative values stay unsigned; -0 becomes -0.0 so the sign survives; magnitudes beyond
  // 2^63 become negative doubles; the rest are negated in two's complement, so exactly 2^63 gives
  // INT64_MIN.
  static json::Value signed_integer(std::uint64_t magnitude, bool negative) {
    if (!negative) return json::Value(magnitude);
    if (magnitude == 0) return json::Value(-0.0);
    if (magnitude > std::uint64_t{1} << 63) return json::Value(-static_cast<double>(magnitude));
    return json::Value(static_cast<std::int64_t>(0 - magnitude));
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

ReadResult read_json5(std::string_view text) {
  auto value = Reader(text).document();
  if (value) return *std::move(value);
  const Failure& failure = value.error();
  const std::string_view before = text.substr(0, std::min(failure.offset, text.size()));
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column =
      last_break == std::string_view::npos ? before.size() : before.size() - last_break - 1;
  return std::unexpected(fmt::format("{} at line {} column {}", failure.message, line, column + 1));
}

}  // namespace quillkit::settings::detail
