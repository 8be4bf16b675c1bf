/*
 * Renders parsed settings values as text and builds the load error messages that quote them.
 * describe names a value's kind, plus its value for scalars, and scalar_text gives a scalar's
 * plain text. Field pairs a value with the dotted key path that led to it and an origin that each
 * child Field inherits unchanged. member, required and element step down the tree, and text reads
 * the value as a string, appending the key and origin to any failure.
 */
#include "quillkit/settings/mapping.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <variant>

namespace quillkit::settings {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Plain fixed notation, never an exponent: 1e21 becomes "1000000000000000000000" and 0.1 stays
// "0.1". NaN and the infinities are spelled out before to_chars runs.
std::string float_text(double number) {
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in plain notation; the longest double needs 327 characters.
  std::array<char, 400> buffer{};
  const auto end =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed)
          .ptr;
  return std::string(buffer.data(), end);
}

// Finite numbers take the JSON writer's spelling. JSON has no spelling for NaN or infinity, so
// those fall back to float_text.
std::string found_float(double number) {
  if (!std::isfinite(number)) return float_text(number);
  std::string text;
  json::write_double(text, number);
  return text;
}

}  // namespace

// An unsigned 8 gives "integer `8`", and a string goes through write_string, so it appears quoted
// and escaped. Sequences and maps are named without their contents.
std::string describe(const json::Value& value) {
  return std::visit(
      Overloaded{
          [](std::nullptr_t) -> std::string { return "null"; },
          [](bool b) -> std::string { return fmt::format("boolean `{}`", b); },
          [](std::uint64_t u) -> std::string { return fmt::format("integer `{}`", u); },
          [](std::int64_t i) -> std::string { return fmt::format("integer `{}`", i); },
          [](double d) -> std::string {
            return fmt::format("floating point `{}`", found_float(d));
          },
          [](const std::string& s) -> std::string {
            std::string text = "string ";
            json::write_string(text, s);
            return text;
          },
          [](const json::Array&) -> std::string { return "sequence"; },
          [](const json::Object&) -> std::string { return "map"; },
      },
      value.storage());
}

// Numbers and booleans count as text too: true gives "true" and 2.5 gives "2.5". The generic
// lambda is chosen only for null, sequences and maps, because an exact-type lambda wins over it.
std::optional<std::string> scalar_text(const json::Value& value) {
  return std::visit(
      Overloaded{
          [](bool b) -> std::optional<std::string> { return b ? "true" : "false"; },
          [](std::uint64_t u) -> std::optional<std::string> { return fmt::format("{}", u); },
          [](std::int64_t i) -> std::optional<std::string> { return fmt::format("{}", i); },
          [](double d) -> std::optional<std::string> { return float_text(d); },
          [](const std::string& s) -> std::optional<std::string> { return s; },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      value.storage());
}

LoadError missing_field(std::string_view name) {
  return LoadError(fmt::format("missing field `{}`", name));
}

LoadError invalid_type(const json::Value& found, std::string_view expected) {
  return LoadError(fmt::format("invalid type: {}, expected {}", describe(found), expected));
}

LoadError invalid_length(std::size_t length, std::string_view expected) {
  return LoadError(fmt::format("invalid length {}, expected {}", length, expected));
}

std::optional<Field> Field::member(std::string_view name) const {
  if (!value_->is_object()) return std::nullopt;
  const auto& table = value_->as_object();
  const auto found = table.find(name);
  if (found == table.end()) return std::nullopt;
  // The path grows from the root, for example "server" at the top and "server.port" one level
  // down.
  std::string key = key_.empty() ? std::string(name) : fmt::format("{}.{}", key_, name);
  return Field(found->second, std::move(key), origin_);
}

std::expected<Field, LoadError> Field::required(std::string_view name) const {
  auto found = member(name);
  if (!found) return std::unexpected(missing_field(name));
  return *std::move(found);
}

// Expects an array value and an index within it. The key becomes, for example, "hosts[2]".
Field Field::element(std::size_t index) const {
  return Field(value_->as_array()[index], fmt::format("{}[{}]", key_, index), origin_);
}

// A map here gives "invalid type: map, expected a string for key `server`", followed by " in " and
// the origin when one is set.
std::expected<std::string, LoadError> Field::text() const {
  if (auto text = scalar_text(*value_)) return *std::move(text);
  std::string message = invalid_type(*value_, "a string").message();
  if (!key_.empty()) message += fmt::format(" for key `{}`", key_);
  if (!origin_.empty()) message += fmt::format(" in {}", origin_);
  return std::unexpected(LoadError(std::move(message)));
}

std::expected<std::optional<std::string>, LoadError> Field::optional_text() const {
  // Only an explicit null counts as absent. A missing member is reported by member() instead.
  if (value_->is_null()) return std::nullopt;
  return text();
}

}  // namespace quillkit::settings
