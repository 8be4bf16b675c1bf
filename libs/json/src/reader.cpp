/*
 * Implements the Reader's step-by-step JSON reading: error recording, container steps, scalar
 * reads and whole-value reads or skips. Only the first failure is kept, because fail, fail_here
 * and fail_peek act only while the state is Ok; a failure is Placed with a byte position, or
 * Unplaced until place() gives it the current one. A container is read as open or enter, a loop of
 * next_element or next_key with colon, then leave and end_array or end_object. any_value serves
 * three walks: Build fills a Value, Check only validates, Raw also skips number conversion.
 */
#include "quillkit/json/reader.hpp"

#include <algorithm>
#include <string>

#include "bytes.hpp"

namespace quillkit::json {

using bytes::is_digit;

Error Reader::error() const {
  Error out;
  out.message = message_;
  out.mismatch = mismatch_;
  if (state_ != State::Placed) return out;
  const std::string_view before = text_.substr(0, error_pos_);
  const std::size_t last_lf = before.rfind('\n');
  const std::size_t line_start = last_lf == std::string_view::npos ? 0 : last_lf + 1;
  out.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  out.column = error_pos_ - line_start;
  return out;
}

// Records a failure without a position, for a later place() to set. It always returns false, so
// callers can write return fail(...).
bool Reader::fail(std::string message) {
  if (state_ == State::Ok) {
    state_ = State::Unplaced;
    message_ = std::move(message);
  }
  return false;
}

bool Reader::fail_here(std::string_view message) {
  if (state_ == State::Ok) {
    state_ = State::Placed;
    message_ = message;
    error_pos_ = pos_;
  }
  return false;
}

// Places the error one byte past the current position, after the byte peek would show, clamped to
// the text's size so a failure at the end points at the end.
bool Reader::fail_peek(std::string_view message) {
  if (state_ == State::Ok) {
    state_ = State::Placed;
    message_ = message;
    error_pos_ = std::min(pos_ + 1, text_.size());
  }
  return false;
}

// Used after a closing bracket has been consumed, so an unplaced error points past it.
void Reader::place() {
  if (state_ == State::Unplaced) {
    state_ = State::Placed;
    error_pos_ = pos_;
  }
}

// A failure made unplaced again is moved by the next place().
void Reader::unplace() {
  if (state_ == State::Placed) state_ = State::Unplaced;
}

// The mismatch is copied only while this reader has no failure, so the kept message and mismatch
// always come from the same failure.
bool Reader::adopt(const Reader& inner) {
  if (state_ == State::Ok) mismatch_ = inner.mismatch_;
  return fail(std::string(inner.message()));
}

// Reads the unexpected value's first token to name it in the message; a malformed literal or
// number reports its own syntax error instead. A string is described through found_string and
// flagged Found::String, so a caller knows found holds input text. Arrays and objects are named
// without being read.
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
      return mismatch(Mismatch::Fault::Type, Mismatch::Found::String, found_string(text),
                      expecting);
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
  return invalid_type(found, expecting);
}

bool Reader::invalid_type(std::string_view found, std::string_view expecting) {
  return mismatch(Mismatch::Fault::Type, Mismatch::Found::Other, found, expecting);
}

bool Reader::invalid_value(std::string_view found, std::string_view expecting) {
  return mismatch(Mismatch::Fault::Value, Mismatch::Found::Other, found, expecting);
}

// Does nothing after an earlier failure. Example: found "integer `5`" with expecting "a string"
// gives "invalid type: integer `5`, expected a string", placed at the current position.
bool Reader::mismatch(Mismatch::Fault fault, Mismatch::Found found_kind, std::string_view found,
                      std::string_view expecting) {
  if (state_ != State::Ok) return false;
  std::string message = fault == Mismatch::Fault::Type ? "invalid type: " : "invalid value: ";
  message.append(found).append(", expected ").append(expecting);
  mismatch_ = Mismatch{fault, found_kind, std::string(found), std::string(expecting)};
  return fail_here(message);
}

// Nesting is counted down from remaining_depth_; reaching zero refuses the bracket before it is
// eaten. In this file each successful enter is paired with a leave.
bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  return true;
}

// Anything but the expected bracket becomes a type mismatch through invalid_type, which reads the
// value to name it.
bool Reader::open(int bracket, std::string_view expecting) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != bracket) return invalid_type(expecting);
  if (!enter()) return false;
  eat();
  return true;
}

// Returns 1 when another item starts at c, 0 at the closing bracket (left unread for end_array or
// end_object), -1 after recording a failure. A comma is accepted only after the first item.
// Example: "[1,]" eats the comma after 1, finds ']' and places "trailing comma" one byte past it.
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

// Also reads the key; "{1:2}" fails at the 1 with "key must be a string".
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

// With ok false the failure is already recorded; the closing bracket, or a comma and its white
// space, is consumed only so that place() puts an unplaced error after it. With ok true, a comma
// is reported as a trailing comma if ']' follows it, else as trailing characters.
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

// Unlike end_array, a comma is neither consumed nor looked past: it is reported at once as a
// trailing comma.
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

// A non-string is described through invalid_type with the caller's expecting text.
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

// Accepts only an unsigned integer not above max. A negative integer or one above max is an
// invalid value; any float, including "-0" and an integer too long for 64 bits, is an invalid
// type. Example: with max 255, "256" gives "invalid value: integer `256`, expected ...".
bool Reader::read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type(expecting);
  Number number;
  if (!parse_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::UnsignedInt:
      if (number.u <= max) {
        out = number.u;
        return true;
      }
      return invalid_value(found_number(number), expecting);
    case Number::Kind::SignedInt:
      return invalid_value(found_number(number), expecting);
    case Number::Kind::Floating:
      break;
  }
  return invalid_type(found_number(number), expecting);
}

// Every number kind is accepted and converted to a double.
bool Reader::read_f64(double& out) {
  const int c = skip_ws();
  if (c == kEnd) return fail_peek("EOF while parsing a value");
  if (c != '-' && !is_digit(c)) return invalid_type("f64");
  Number number;
  if (!parse_number(number)) return false;
  out = number.as_double();
  return true;
}

// Consumes nothing unless the next byte is 'n'; is_null tells the caller whether to read the value
// itself. At the end of text it reports not-null and succeeds, leaving the EOF to the caller's
// read.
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

// Checks the rest of a literal whose first byte was eaten; the wrong byte is consumed, so the
// error lands after it. Example: "nul" at the end fails with "EOF while parsing a value", "nulx"
// with "expected ident".
bool Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (pos_ == text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// --- whole values ------------------------------------------------------------------------------

bool Reader::read_value(Value& out) {
  return any_value<Walk::Build>(&out.storage_);
}

// Reads a value by the rules of a dynamic value; the other walks only check it, without
// building anything.
template <Reader::Walk kWalk>
bool Reader::any_value(Value::Storage* storage) {
  constexpr bool kBuild = kWalk == Walk::Build;
  // Stores only in the Build walk; in the others storage is null and put does nothing.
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
      // The container is emplaced before its items so they build in place; on a failure the partly
      // filled value stays in storage.
      if constexpr (kBuild) items = &storage->emplace<Array>();
      const bool ok = any_array<kWalk>(items);
      // leave comes before end_array, so the depth is restored on success and failure alike.
      leave();
      return end_array(ok);
    }
    case '{': {
      if (!enter()) return false;
      eat();
      Object* members = nullptr;
      if constexpr (kBuild) members = &storage->emplace<Object>();
      const bool ok = any_object<kWalk>(members);
      leave();
      return end_object(ok);
    }
    default:
      break;
  }
  if (c != '-' && !is_digit(c)) return fail_peek("expected value");
  // The Raw walk checks number syntax only, so 1e400 passes; Check still converts and refuses it
  // as out of range.
  if constexpr (kWalk == Walk::Raw) return skip_number();
  Number number;
  if (!parse_number(number)) return false;
  switch (number.kind) {
    case Number::Kind::UnsignedInt:
      put(number.u);
      break;
    case Number::Kind::SignedInt:
      put(number.i);
      break;
    case Number::Kind::Floating:
      put(number.d);
      break;
  }
  return true;
}

template <Reader::Walk kWalk>
bool Reader::any_array(Array* items) {
  constexpr bool kBuild = kWalk == Walk::Build;
  bool first = true;
  for (;;) {
    const int next = next_element(first);
    // True only when the loop reached ']', which the caller's end_array consumes.
    if (next <= 0) return next == 0;
    Value::Storage* item = nullptr;
    if constexpr (kBuild) {
      // Most arrays are short: one allocation instead of growing through 1, 2 and 4.
      if (items->empty()) items->reserve(4);
      item = &items->emplace_back().storage_;
    }
    if (!any_value<kWalk>(item)) return false;
  }
}

template <Reader::Walk kWalk>
bool Reader::any_object(Object* members) {
  constexpr bool kBuild = kWalk == Walk::Build;
  bool first = true;
  for (;;) {
    std::string_view key;
    const int next = next_key(first, key);
    if (next <= 0) return next == 0;
    // A repeated key keeps its last value: reading into the existing member replaces it.
    Value::Storage* member = nullptr;
    if constexpr (kBuild) member = &members->try_emplace(std::string(key)).first->second.storage_;
    if (!colon() || !any_value<kWalk>(member)) return false;
  }
}

// Checks a value without building it, with its own container loops that consume the closing
// bracket themselves instead of using end_array or end_object.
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
    // Example: in "[1,]" the comma is eaten, then skip_value sees ']' and fails with "expected
    // value" rather than "trailing comma".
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
    // The key check follows the comma, so "{"a":1,}" fails with "key must be a string" at the '}'.
    if (c == kEnd) return fail_peek("EOF while parsing a value");
    if (c != '"') return fail_peek("key must be a string");
    eat();
    std::string_view unused;
    if (!parse_string(unused, false) || !colon() || !skip_value()) return false;
  }
}

// raw spans from the first non-space byte to just past the value; on failure it is left unchanged.
template <Reader::Walk kWalk>
bool Reader::capture(std::string_view& raw) {
  skip_ws();
  const std::size_t start = pos_;
  if (!any_value<kWalk>(nullptr)) return false;
  raw = text_.substr(start, pos_ - start);
  return true;
}

// Check converts numbers as a built read does, so out-of-range numbers fail here; capture_raw
// checks their syntax only.
bool Reader::capture_value(std::string_view& raw) {
  return capture<Walk::Check>(raw);
}

bool Reader::capture_raw(std::string_view& raw) {
  return capture<Walk::Raw>(raw);
}

}  // namespace quillkit::json
