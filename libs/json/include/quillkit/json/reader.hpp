#pragma once

// The byte-level reader under both the dynamic value and the typed records. It reads in one pass
// over the input, keeps the first failure inside itself and answers `false` from then on, so
// that record code can stay a flat chain of `if (!...) return false;`.
//
// Failures come in two kinds. Syntax faults and faults found on a scalar are placed where they
// happen. Faults that a record's own rules raise (missing field, bad decimal text, ...) are
// raised without a place; the container that was being read places them when it is left, so that
// callers see the position at which the reader gave up.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"

namespace quillkit::json {

// A number as the reader classifies it: integers keep their sign apart, everything else is a
// float.
struct Number {
  enum class Kind { UnsignedInt, SignedInt, Floating } kind = Kind::UnsignedInt;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0.0;

  [[nodiscard]] double as_double() const {
    if (kind == Kind::UnsignedInt) return static_cast<double>(u);
    if (kind == Kind::SignedInt) return static_cast<double>(i);
    return d;
  }
};

// "integer `5`", "floating point `1.5`", "string \"x\"", ...: what a type fault found.
[[nodiscard]] std::string found_number(const Number& number);
[[nodiscard]] std::string found_string(std::string_view text);

class Reader {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kDepthLimit = 128;

  // `held` reads content that was held back until its tag arrived: a few texts differ there.
  explicit Reader(std::string_view text, bool held = false) : text_(text), held_(held) {}

  [[nodiscard]] bool failed() const { return state_ != State::Ok; }
  [[nodiscard]] bool held() const { return held_; }
  // The failure with its line and column (line 0 when it was never placed).
  [[nodiscard]] Error error() const;
  [[nodiscard]] std::string_view message() const { return message_; }

  // --- bytes ---------------------------------------------------------------------------------
  // Skips white space; the next byte, or kEnd.
  int skip_ws() {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      ++pos_;
    }
    return kEnd;
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : kEnd; }
  void eat() { ++pos_; }
  [[nodiscard]] std::size_t offset() const { return pos_; }
  [[nodiscard]] std::string_view text() const { return text_; }

  // --- failures ------------------------------------------------------------------------------
  // Each returns false so that `return r.fail(...)` ends a read.
  bool fail(std::string message);            // placed later, when a container is left
  bool fail_here(std::string_view message);  // at the last consumed byte
  bool fail_peek(std::string_view message);  // at the next, unconsumed byte
  // Places a failure that has no position yet at the current position.
  void place();
  // Turns a placed failure back into one without position (held content).
  void unplace();
  // Adopts the failure of a reader that read held content.
  bool adopt(const Reader& inner);

  // "invalid type: {found}, expected {expecting}" for whatever value comes next: a scalar is
  // consumed first, a bracket is not.
  bool invalid_type(std::string_view expecting);
  // The same for a value that was already consumed and described as `found`.
  bool invalid_type(std::string_view found, std::string_view expecting);
  bool invalid_value(std::string_view found, std::string_view expecting);
  bool mismatch(Mismatch::Fault fault, Mismatch::Found found_kind, std::string_view found,
                std::string_view expecting);

  // --- containers ----------------------------------------------------------------------------
  // Counts a container that is about to be entered against the nesting limit.
  bool enter();
  void leave() { ++remaining_depth_; }
  // Enters the array or object that `bracket` opens, or fails as a read of `expecting` would
  // when something else comes next; the bracket is consumed.
  bool open(int bracket, std::string_view expecting);
  // Next element of an array whose "[" was consumed: 1 when one follows (white space skipped),
  // 0 at "]" (not consumed), -1 on failure.
  int next_element(bool& first);
  // Next key of an object whose "{" was consumed: 1 with `key` set (valid until the next read),
  // 0 at "}" (not consumed), -1 on failure.
  int next_key(bool& first, std::string_view& key);
  bool colon();
  // Leaves an array or object whose body gave `ok`: consumes the closing bracket or fails with
  // the reader's texts; a failure of the body is placed after the closing bracket's checks.
  bool end_array(bool ok);
  bool end_object(bool ok);
  // Only white space may follow the outermost value.
  bool finish();

  // --- values --------------------------------------------------------------------------------
  // Each begins by skipping white space.
  bool read_string(std::string_view& out, std::string_view expecting = "a string");
  bool read_bool(bool& out);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, std::string_view expecting);
  bool read_f64(double& out);
  // true with `is_null` set after a "null"; otherwise nothing is consumed.
  bool read_null(bool& is_null);
  bool read_unit();
  bool read_value(Value& out);
  // Reads any well-formed value and drops it (a member no field has the key of).
  bool skip_value();
  // Reads any well-formed value and gives its exact source text. Numbers are converted on the
  // way, so one beyond the float range is refused as the dynamic value would refuse it.
  bool capture_value(std::string_view& raw);
  // The same for text that another reader will read later: numbers are checked by their syntax
  // only, and 1e400 is that reader's to refuse or to skip.
  bool capture_raw(std::string_view& raw);

  // --- pieces the record machinery needs ------------------------------------------------------
  bool parse_ident(std::string_view rest);
  bool parse_number(Number& out);
  // After the opening quote was consumed.
  bool parse_string(std::string_view& out, bool validate = true);

 private:
  enum class State { Ok, Unplaced, Placed };

  int next_item(bool& first, int close, std::string_view eof, std::string_view expected, int& c);
  bool skip_number();
  bool number_tail(std::size_t start, bool negative, bool integral, std::uint64_t significand,
                   bool overflowed, Number& out);
  bool parse_escape(bool validate);
  bool unicode_escape(bool validate);
  bool hex4(std::uint16_t& out);
  bool skip_array();
  bool skip_object();
  // How a whole value is walked: into a dynamic value, checked as one would be, or checked
  // without converting its numbers.
  enum class Walk { Build, Check, Raw };
  template <Walk kWalk>
  bool any_value(Value::Storage* storage);
  template <Walk kWalk>
  bool any_array(Array* items);
  template <Walk kWalk>
  bool any_object(Object* members);
  template <Walk kWalk>
  bool capture(std::string_view& raw);

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kDepthLimit;
  bool held_ = false;
  State state_ = State::Ok;
  std::string message_;
  std::optional<Mismatch> mismatch_;
  std::size_t error_pos_ = 0;
  std::string scratch_;
};

}  // namespace quillkit::json
