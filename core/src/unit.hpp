#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "quillkit/json/record.hpp"

namespace quillfend::core {

enum class QuillfenCoreUnit { Each, Kilogram, Gram, Ounce, Pound, Liter, Milliliter };

struct QuillfenCoreUnitError {
  enum class Kind { UnknownUnit };
  Kind kind = Kind::UnknownUnit;

  [[nodiscard]] static constexpr std::string_view message() { return "unknown unit string"; }
  [[nodiscard]] std::string to_string() const { return std::string(message()); }
  friend bool operator==(const QuillfenCoreUnitError&, const QuillfenCoreUnitError&) = default;
};

// "each", "kg", "g", "oz", "lb", "l", "ml".
[[nodiscard]] std::string_view written_form(QuillfenCoreUnit unit);

// White space trimmed, ASCII letters lowered, then one of the accepted texts of a unit.
[[nodiscard]] std::expected<QuillfenCoreUnit, QuillfenCoreUnitError> parse_unit(
    std::string_view text);

// The written form as a JSON string appended to the text form, or as a string value.
void serialize_unit_text(QuillfenCoreUnit unit, std::string& text);
void serialize_unit_text(QuillfenCoreUnit unit, quillkit::json::Value& value);

}  // namespace quillfend::core

template <>
struct quillkit::json::Codec<quillfend::core::QuillfenCoreUnit>
    : TextCodec<quillfend::core::QuillfenCoreUnit, quillfend::core::parse_unit,
                quillfend::core::written_form> {};
