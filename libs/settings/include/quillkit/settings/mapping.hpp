#pragma once

// Typed mapping of a loaded tree onto a program's own records, with the loader's error texts:
//   missing field `name`
//   invalid type: {found}, expected {what}[ for key `{key.path}`][ in {origin}]
//   invalid length {n}, expected {what}

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quillkit/json/value.hpp"
#include "quillkit/settings/error.hpp"

namespace quillkit::settings {

// How a found value is named in a type error: null, boolean `true`, integer `8080`,
// floating point `1.5`, string "text", sequence, map.
[[nodiscard]] std::string describe(const json::Value& value);

// A scalar's text form: true, 8080, 1.5 (a whole float without a fraction, never an exponent,
// NaN, inf, -inf); nothing for a table, a list or the empty value.
[[nodiscard]] std::optional<std::string> scalar_text(const json::Value& value);

[[nodiscard]] LoadError missing_field(std::string_view name);
[[nodiscard]] LoadError invalid_type(const json::Value& found, std::string_view expected);
[[nodiscard]] LoadError invalid_length(std::size_t length, std::string_view expected);

// A value of the tree together with the key path that reaches it ("config.relays[0]") and the
// file it came from, so that errors can say where they are.
class Field {
 public:
  Field(const json::Value& value, std::string key, std::string_view origin)
      : value_(&value), key_(std::move(key)), origin_(origin) {}

  // The whole tree of a document, with an empty key path.
  static Field root(const json::Value& value, std::string_view origin) {
    return Field(value, {}, origin);
  }

  [[nodiscard]] const json::Value& value() const { return *value_; }
  [[nodiscard]] const std::string& key() const { return key_; }

  // The member of a table (the name already lower-case); nothing when absent or not a table.
  [[nodiscard]] std::optional<Field> member(std::string_view name) const;
  // As member, but an absent member is "missing field `name`".
  [[nodiscard]] std::expected<Field, LoadError> required(std::string_view name) const;
  // An element of a list; the index must be in range.
  [[nodiscard]] Field element(std::size_t index) const;

  // A scalar as text; a table, a list or the empty value is a type error naming this key.
  [[nodiscard]] std::expected<std::string, LoadError> text() const;
  // As text, but the empty value gives nothing.
  [[nodiscard]] std::expected<std::optional<std::string>, LoadError> optional_text() const;

 private:
  const json::Value* value_;
  std::string key_;
  std::string_view origin_;
};

}  // namespace quillkit::settings
