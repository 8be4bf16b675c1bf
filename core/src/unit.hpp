#pragma once

#include <expected>
#include <string_view>

namespace quillfend::core {

enum class QuillfenCoreUnit { Each, Kilogram, Gram, Ounce, Pound, Liter, Milliliter };

enum class QuillfenCoreUnitError { UnknownUnit };

[[nodiscard]] constexpr std::string_view message(QuillfenCoreUnitError) {
  return "unknown unit string";
}

// "each", "kg", "g", "oz", "lb", "l", "ml".
[[nodiscard]] std::string_view written_form(QuillfenCoreUnit unit);

// White space trimmed, ASCII letters lowered, then one of the accepted texts of a unit.
[[nodiscard]] std::expected<QuillfenCoreUnit, QuillfenCoreUnitError> parse_unit(
    std::string_view text);

}  // namespace quillfend::core
