#include "quillfen/json/reader.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>

#include "bytes.hpp"
#include "utf8.hpp"

namespace quillfen::json {
namespace {

constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end the plain run of a string: the quote, the backslash and control characters.
constexpr auto kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c)
    stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// The end of the run of bytes from `pos` that need no decoding.
std::size_t plain_run(const char* data, std::size_t pos, std::size_t size, bool& high) {
  std::uint64_t seen = 0;
  const auto chunk_stops = [&](std::uint64_t chunk, std::size_t count) {
    const std::uint64_t special = bytes::special_bytes(chunk);
    if (special == 0) {
      seen |= chunk;
      pos += count;
      return false;
    }
    const unsigned plain = bytes::first_special(special);
    seen |= plain == 0 ? 0 : chunk & (~std::uint64_t{0} >> (64 - 8 * plain));
    pos += plain;
    return true;
  };
  bool stopped = false;
  while (!stopped && size - pos >= 8)
    stopped = chunk_stops(bytes::load(data + pos), 8);
  if (!stopped && pos < size) {
    if (size >= 8) {
      chunk_stops(bytes::load_tail(data + size, size - pos), size - pos);
    } else {
      while (pos < size && !kStringStops[static_cast<unsigned char>(data[pos])]) {
        seen |= static_cast<unsigned char>(data[pos]);
        ++pos;
      }
    }
  }
  high = high || (seen & bytes::kHighs) != 0;
  return pos;
}

// Whether a float that the conversion found out of range lies above the largest float (an
// error) rather than below the smallest (zero): only the decimal magnitude of the text decides.
bool magnitude_overflows(std::string_view token) {
  std::size_t i = token.starts_with('-') ? 1 : 0;
  std::int64_t lead = 0;  // decimal exponent of the first significant digit
  bool found = false;
  std::int64_t int_digits = 0;
  while (i < token.size() && is_digit(token[i])) {
    if (found || token[i] != '0') {
      found = true;
      ++int_digits;
    }
    ++i;
  }
  if (found) {
    lead = int_digits - 1;
  } else if (i < token.size() && token[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < token.size() && token[i] == '0') {
      ++zeros;
      ++i;
    }
    if (i == token.size() || !is_digit(token[i])) return false;  // the value is zero
    lead = -zeros - 1;
  }
  while (i < token.size() && token[i] != 'e' && token[i] != 'E')
    ++i;
  if (i == token.size()) return lead >= 0;
  ++i;
  bool negative = false;
  if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
  std::int64_t exponent = 0;
  for (; i < token.size(); ++i) {
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
  }
  return lead + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

Error Reader::error() const {
  Error out;
  out.message = message_;
  if (state_ != State::placed) return out;
  const std::string_view before = text_.substr(0, error_pos_);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  out.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  out.column = error_pos_ - line_start;
  return out;
}

bool Reader::fail(std::string message) {
  if (state_ == State::ok) {
    state_ = State::unplaced;
    message_ = std::move(message);
  }
  return false;
}

bool Reader::fail_here(std::string_view message) {
  if (state_ == State::ok) {
    state_ = State::placed;
    message_ = message;
    error_pos_ = pos_;
  }
  return false;
}

bool Reader::fail_peek(std::string_view message) {
  if (state_ == State::ok) {
    state_ = State::placed;
    message_ = message;
    error_pos_ = std::min(pos_ + 1, text_.size());
  }
  return false;
}

void Reader::place() {
  if (state_ == State::unplaced) {
    state_ = State::placed;
    error_pos_ = pos_;
  }
}

void Reader::unplace() {
  if (state_ == State::placed) state_ = State::unplaced;
}

bool Reader::adopt(const Reader& inner) {
  return fail(std::string(inner.message()));
}

bool Reader::invalid_type(std::string_view expecting) {
  std::string found;
  switch (peek()) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number number;
      if (!parse_number(number)) return false;
      found = found_number(number);
      break;
    }
    case '"': {
      eat();
      std::string_view text;
      if (!parse_string(text)) return false;
      found = found_string(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      return fail_peek("expected value");
  }
  std::string message = "invalid type: ";
  message.append(found).append(", expected ").append(expecting);
  return fail_here(message);
}

bool Reader::invalid_value(std::string_view found, std::string_view expecting) {
  std::string message = "invalid value: ";
  message.append(found).append(", expected ").append(expecting);
  return fail_here(message);
}

bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

int Reader::next_item(bool& first, int close, std::string_view eof, std::string_view expected,
                      int& c) {
  c = skip_ws();
  if (c == close) return 0;
  if (c == ',' && !first) {
    eat();
    c = skip_ws();
  } else if (c == kEnd) {
    return fail_peek(eof), -1;
  } else if (first) {
    first = false;
  } else {
    return fail_peek(expected), -1;
  }
  if (c == close) return fail_peek("trailing comma"), -1;
  if (c == kEnd) return fail_peek("EOF while parsing a value"), -1;
  return 1;
}

int Reader::next_element(bool& first) {
  int c = 0;
  return next_item(first, ']', "EOF while parsing a list", "expected `,` or `]`", c);
}

int Reader::next_key(bool& first, std::string_view& key) {
  int c = 0;
  const int next = next_item(first, '}', "EOF while parsing an object", "expected `,` or `}`", c);
  if (next <= 0) return next;
  if (c != '"') return fail_peek("key must be a string"), -1;
  eat();
  return parse_string(key) ? 1 : -1;
}

bool Reader::colon() {
  const int c = skip_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return fail_peek(c == kEnd ? "EOF while parsing an object" : "expected `:`");
}

bool Reader::end_array(bool ok) {
  int c = skip_ws();
  if (!ok) {
    if (c == ']') {
      eat();
    } else if (c == ',') {
      eat();
      skip_ws();
    }
    place();
    return false;
  }
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    c = skip_ws();
    return fail_peek(c == ']' ? "trailing comma" : "trailing characters");
  }
  return fail_peek(c == kEnd ? "EOF while parsing a list" : "trailing characters");
}

bool Reader::end_object(bool ok) {
  const int c = skip_ws();
  if (!ok) {
    if (c == '}') eat();
    place();
    return false;
  }
  if (c == '}') {
    eat();
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  return fail_peek(c == kEnd ? "EOF while parsing an object" : "trailing characters");
}

bool Reader::finish() {
  if (skip_ws() != kEnd) return fail_peek("trailing characters");
  return true;
}

bool Reader::read_string(std::string_view& out, std::string_view expecting) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c == '"') {
    eat();
    return parse_string(out);
  }
  return invalid_type(expecting);
}

bool Reader::read_bool(bool& out) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c == 't') {
    eat();
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    eat();
    out = false;
    return parse_ident("alse");
  }
  return invalid_type("a boolean");
}

bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expecting);
  Number number;
  if (!parse_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_int:
      if (number.u <= max) {
        out = number.u;
        return true;
      }
      return invalid_value(found_number(number), expecting);
    case Number::Kind::signed_int:
      return invalid_value(found_number(number), expecting);
    case Number::Kind::floating:
      break;
  }
  std::string message = "invalid type: ";
  message.append(found_number(number)).append(", expected ").append(expecting);
  return fail_here(message);
}

bool Reader::read_f64(double& out) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type("f64");
  Number number;
  if (!parse_number(number)) return false;
  out = number.as_double();
  return true;
}

bool Reader::read_null(bool& is_null) {
  is_null = skip_ws() == 'n';
  if (!is_null) return true;
  eat();
  return parse_ident("ull");
}

bool Reader::read_unit() {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != 'n') return invalid_type("unit");
  eat();
  return parse_ident("ull");
}

bool Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ == text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// --- numbers -----------------------------------------------------------------------------------

bool Reader::parse_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) eat();
  const int first = peek();
  std::uint64_t significand = 0;
  bool overflowed = false;
  if (first == '0') {
    eat();
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    eat();
    significand = static_cast<std::uint64_t>(first - '0');
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflowed = true;
      } else if (!overflowed) {
        significand = significand * 10 + digit;
      }
    }
  } else {
    if (first != kEnd) eat();
    return fail_here("invalid number");
  }
  const int next = peek();
  if (next != '.' && next != 'e' && next != 'E') {
    return number_tail(start, negative, true, significand, overflowed, out);
  }
  bool nonzero = significand != 0;
  if (next == '.') {
    eat();
    std::size_t digits = 0;
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      nonzero = nonzero || c != '0';
      ++digits;
    }
    if (digits == 0) {
      return fail_peek(peek() == kEnd ? "EOF while parsing a value" : "invalid number");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    bool negative_exponent = false;
    if (peek() == '+' || peek() == '-') {
      negative_exponent = peek() == '-';
      eat();
    }
    const int lead = peek();
    if (lead == kEnd) return fail_here("EOF while parsing a value");
    eat();
    if (!is_digit(lead)) return fail_here("invalid number");
    std::int32_t exponent = lead - '0';
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      const int digit = c - '0';
      if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent past 32 bits: infinity is refused, anything that shrinks is zero.
        if (nonzero && !negative_exponent) return fail_here("number out of range");
        while (is_digit(peek()))
          eat();
        out = {.kind = Number::Kind::floating, .d = negative ? -0.0 : 0.0};
        return true;
      }
      exponent = exponent * 10 + digit;
    }
  }
  return number_tail(start, negative, false, significand, overflowed, out);
}

bool Reader::number_tail(std::size_t start, bool negative, bool integral, std::uint64_t significand,
                         bool overflowed, Number& out) {
  if (integral && !overflowed) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      out = {.kind = Number::Kind::unsigned_int, .u = significand};
      return true;
    }
    if (significand != 0 && significand <= kMinMagnitude) {
      out = {.kind = Number::Kind::signed_int, .i = static_cast<std::int64_t>(0 - significand)};
      return true;
    }
    if (significand == 0) {  // "-0" has no integer form
      out = {.kind = Number::Kind::floating, .d = -0.0};
      return true;
    }
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(token)) return fail_here("number out of range");
    value = negative ? -0.0 : 0.0;
  }
  out = {.kind = Number::Kind::floating, .d = value};
  return true;
}

bool Reader::skip_number() {
  if (peek() == '-') eat();
  const int first = peek();
  if (first == '0') {
    eat();
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    eat();
    while (is_digit(peek()))
      eat();
  } else {
    if (first != kEnd) eat();
    return fail_here("invalid number");
  }
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek()))
      eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int lead = peek();
    if (lead != kEnd) eat();
    if (!is_digit(lead)) return fail_here("invalid number");
    while (is_digit(peek()))
      eat();
  }
  return true;
}

// --- strings -----------------------------------------------------------------------------------

bool Reader::parse_string(std::string_view& out, bool validate) {
  std::size_t start = pos_;
  bool copied = false;
  bool high = false;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  for (;;) {
    pos_ = plain_run(data, pos_, size, high);
    if (pos_ == size) return fail_here("EOF while parsing a string");
    const char c = data[pos_];
    if (c == '"') {
      if (copied) {
        scratch_.append(data + start, pos_ - start);
        out = scratch_;
      } else {
        out = text_.substr(start, pos_ - start);
      }
      ++pos_;
      if (validate && high && !valid_utf8(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (validate) {
        if (!copied) scratch_.clear();
        scratch_.append(data + start, pos_ - start);
        copied = true;
      }
      ++pos_;
      if (!parse_escape(validate)) return false;
      start = pos_;
      continue;
    }
    ++pos_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::parse_escape(bool validate) {
  if (pos_ == text_.size()) return fail_here("EOF while parsing a string");
  const char c = text_[pos_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      return unicode_escape(validate);
    default:
      return fail_here("invalid escape");
  }
  if (validate) scratch_.push_back(plain);
  return true;
}

bool Reader::hex4(std::uint16_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  int value = 0;
  bool ok = true;
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_digit(static_cast<unsigned char>(text_[pos_ + k]));
    ok = ok && digit >= 0;
    value = value * 16 + digit;
  }
  pos_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool Reader::unicode_escape(bool validate) {
  std::uint16_t unit = 0;
  if (!hex4(unit)) return false;
  // A value that is skipped may hold lone surrogates: nothing is decoded from it.
  if (!validate) return true;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(scratch_, unit);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (pos_ == text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t low = 0;
  if (!hex4(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  append_utf8(scratch_, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                            (static_cast<std::uint32_t>(low) - 0xDC00));
  return true;
}

// --- whole values ------------------------------------------------------------------------------

bool Reader::read_value(Value& out) {
  return any_value<true>(&out.storage_);
}

// Reads a value by the rules of a dynamic value; `kBuild` false only checks it (held content,
// raw capture), without building anything.
template <bool kBuild>
bool Reader::any_value(Value::Storage* storage) {
  const auto put = [storage]<class T>(T value) {
    if constexpr (kBuild) {
      storage->template emplace<T>(std::move(value));
    } else {
      (void)storage;
      (void)value;
    }
  };

  const int c = skip_ws();
  switch (c) {
    case kEnd:
      return fail_peek("EOF while parsing a value");
    case 'n':
      eat();
      put(nullptr);
      return parse_ident("ull");
    case 't':
      eat();
      put(true);
      return parse_ident("rue");
    case 'f':
      eat();
      put(false);
      return parse_ident("alse");
    case '"': {
      eat();
      std::string_view text;
      if (!parse_string(text)) return false;
      if constexpr (kBuild) storage->emplace<std::string>(text);
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      Array* items = nullptr;
      if constexpr (kBuild) items = &storage->emplace<Array>();
      const bool ok = any_array<kBuild>(items);
      leave();
      return end_array(ok);
    }
    case '{': {
      if (!enter()) return false;
      eat();
      Object* members = nullptr;
      if constexpr (kBuild) members = &storage->emplace<Object>();
      const bool ok = any_object<kBuild>(members);
      leave();
      return end_object(ok);
    }
    default:
      break;
  }
  if (c != '-' && !is_digit(c)) return fail_peek("expected value");
  Number number;
  if (!parse_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::unsigned_int:
      put(number.u);
      break;
    case Number::Kind::signed_int:
      put(number.i);
      break;
    case Number::Kind::floating:
      put(number.d);
      break;
  }
  return true;
}

template <bool kBuild>
bool Reader::any_array(Array* items) {
  bool first = true;
  for (;;) {
    const int next = next_element(first);
    if (next <= 0) return next == 0;
    Value::Storage* item = nullptr;
    if constexpr (kBuild) item = &items->emplace_back().storage_;
    if (!any_value<kBuild>(item)) return false;
  }
}

template <bool kBuild>
bool Reader::any_object(Object* members) {
  bool first = true;
  for (;;) {
    std::string_view key;
    const int next = next_key(first, key);
    if (next <= 0) return next == 0;
    // A repeated key keeps its last value: reading into the existing member replaces it.
    Value::Storage* member = nullptr;
    if constexpr (kBuild) member = &members->try_emplace(std::string(key)).first->second.storage_;
    if (!colon() || !any_value<kBuild>(member)) return false;
  }
}

bool Reader::skip_value() {
  const int c = skip_ws();
  switch (c) {
    case kEnd:
      return fail_peek("EOF while parsing a value");
    case 'n':
      eat();
      return parse_ident("ull");
    case 't':
      eat();
      return parse_ident("rue");
    case 'f':
      eat();
      return parse_ident("alse");
    case '"': {
      eat();
      std::string_view unused;
      return parse_string(unused, false);
    }
    case '[': {
      if (!enter()) return false;
      eat();
      const bool ok = skip_array();
      leave();
      return ok;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      const bool ok = skip_object();
      leave();
      return ok;
    }
    default:
      if (c == '-' || is_digit(c)) return skip_number();
      return fail_peek("expected value");
  }
}

// A skipped array or object checks its commas more loosely than a read one: a comma before the
// closing bracket is reported as the value or key that should have followed it.
bool Reader::skip_array() {
  bool first = true;
  for (;;) {
    const int c = skip_ws();
    if (c == ']') {
      eat();
      return true;
    }
    if (c == ',' && !first) {
      eat();
    } else if (c == kEnd) {
      return fail_peek("EOF while parsing a list");
    } else if (first) {
      first = false;
    } else {
      return fail_peek("expected `,` or `]`");
    }
    if (!skip_value()) return false;
  }
}

bool Reader::skip_object() {
  bool first = true;
  for (;;) {
    int c = skip_ws();
    if (c == '}') {
      eat();
      return true;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_ws();
    } else if (c == kEnd) {
      return fail_peek("EOF while parsing an object");
    } else if (first) {
      first = false;
    } else {
      return fail_peek("expected `,` or `}`");
    }
    if (c == kEnd) return fail_peek("EOF while parsing a value");
    if (c != '"') return fail_peek("key must be a string");
    eat();
    std::string_view unused;
    if (!parse_string(unused, false) || !colon() || !skip_value()) return false;
  }
}

bool Reader::capture_value(std::string_view& raw) {
  skip_ws();
  const std::size_t start = pos_;
  if (!any_value<false>(nullptr)) return false;
  raw = text_.substr(start, pos_ - start);
  return true;
}

}  // namespace quillfen::json
