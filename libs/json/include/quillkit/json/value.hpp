#pragma once

// The dynamic JSON value and the entry points that other modules rely on. The typed record
// machinery lives beside this header; this part is kept small and stable.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillkit::json {

// A type or value fault's parts, apart from its text, so that a caller can say what went wrong
// without repeating a value it must not show (a string found may be a secret).
struct Mismatch {
  enum class Fault { Type, Value };
  enum class Found { String, Other };
  Fault fault = Fault::Type;
  Found found_kind = Found::Other;
  std::string found;      // as the message shows it: "string \"x\"", "integer `5`", ...
  std::string expecting;  // "a string", "struct Identity", ...
};

// One reading failure: the reader's text and where it gave up (line from 1, column in bytes).
struct Error {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // Set when the failure is "invalid type: ..." or "invalid value: ...".
  std::optional<Mismatch> mismatch;

  // "{message} at line {line} column {column}"
  [[nodiscard]] std::string to_string() const;
};

class Value;
class Reader;
using Array = std::vector<Value>;
// Ascending byte order (bytes as unsigned), a key that is the beginning of a longer one first.
// Keys are short and mostly differ early: comparing them in line beats a call to memcmp, which
// dominated reading objects.
struct KeyOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    }
    return a.size() < b.size();
  }
};
using Object = std::map<std::string, Value, KeyOrder>;

class Value {
 public:
  using Storage = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;

  Value() : storage_(nullptr) {}
  Value(std::nullptr_t) : storage_(nullptr) {}
  Value(bool b) : storage_(b) {}
  Value(std::uint64_t u) : storage_(u) {}
  Value(std::int64_t i) : storage_(i) {}
  Value(int i) : storage_(static_cast<std::int64_t>(i)) {}
  Value(unsigned u) : storage_(static_cast<std::uint64_t>(u)) {}
  Value(double d) : storage_(d) {}
  Value(std::string s) : storage_(std::move(s)) {}
  Value(std::string_view s) : storage_(std::string(s)) {}
  Value(const char* s) : storage_(std::string(s)) {}
  Value(Array a) : storage_(std::move(a)) {}
  Value(Object o) : storage_(std::move(o)) {}

  [[nodiscard]] bool is_null() const { return std::holds_alternative<std::nullptr_t>(storage_); }
  [[nodiscard]] bool is_bool() const { return std::holds_alternative<bool>(storage_); }
  [[nodiscard]] bool is_u64() const { return std::holds_alternative<std::uint64_t>(storage_); }
  [[nodiscard]] bool is_i64() const { return std::holds_alternative<std::int64_t>(storage_); }
  [[nodiscard]] bool is_double() const { return std::holds_alternative<double>(storage_); }
  [[nodiscard]] bool is_number() const { return is_u64() || is_i64() || is_double(); }
  [[nodiscard]] bool is_string() const { return std::holds_alternative<std::string>(storage_); }
  [[nodiscard]] bool is_array() const { return std::holds_alternative<Array>(storage_); }
  [[nodiscard]] bool is_object() const { return std::holds_alternative<Object>(storage_); }

  // Accessors of the held alternative; calling the wrong one is a programming error.
  [[nodiscard]] bool as_bool() const { return std::get<bool>(storage_); }
  [[nodiscard]] std::uint64_t as_u64() const { return std::get<std::uint64_t>(storage_); }
  [[nodiscard]] std::int64_t as_i64() const { return std::get<std::int64_t>(storage_); }
  [[nodiscard]] double as_double() const { return std::get<double>(storage_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(storage_); }
  [[nodiscard]] const Array& as_array() const { return std::get<Array>(storage_); }
  [[nodiscard]] Array& as_array() { return std::get<Array>(storage_); }
  [[nodiscard]] const Object& as_object() const { return std::get<Object>(storage_); }
  [[nodiscard]] Object& as_object() { return std::get<Object>(storage_); }

  // The member with this key of an object, or nullptr (also when this is not an object).
  [[nodiscard]] const Value* find(std::string_view key) const;

  [[nodiscard]] const Storage& storage() const { return storage_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  // The reader builds values in place.
  friend class Reader;

  Storage storage_;
};

// Reads any JSON text into a value (objects keep the last of duplicate keys), with the reader's
// texts and positions; only white space may follow the value.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

// Compact text: object keys in ascending byte order, strings escaped as the records' writer
// escapes them, floats in their shortest round-trip form (a non-finite float as null).
[[nodiscard]] std::string write(const Value& value);
void write_to(std::string& out, const Value& value);

// A JSON string literal (with its quotes) and a float in the writer's forms. Strings take the
// short escapes \" \\ \b \t \n \f \r, \u00xx (lower-case hex) for the other control
// characters, and every other byte as it is: the form over which Nostr event ids are hashed.
void write_string(std::string& out, std::string_view text);
// The same string without its quotes. Each byte is escaped on its own, so that a text may be
// written in slices cut anywhere.
void write_escaped(std::string& out, std::string_view text);
void write_double(std::string& out, double number);

// The exact source text of each element of a top-level array / member of a top-level object,
// after checking that the whole text is well-formed JSON. The views point into `text`. Numbers
// are checked by their syntax only: 1e400 is well-formed JSON, left to whoever reads the piece.
struct RawMember {
  std::string key;
  std::string_view raw;
};
[[nodiscard]] std::expected<std::vector<std::string_view>, Error> split_array_raw(
    std::string_view text);
[[nodiscard]] std::expected<std::vector<RawMember>, Error> split_object_raw(std::string_view text);

}  // namespace quillkit::json
