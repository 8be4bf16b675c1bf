/*
 * Maps each unit to one written text and a few accepted spellings, which the JSON text codec
 * declared for units uses in both directions. Parsing trims UTF-8 white space, lowers ASCII
 * letters into a fixed stack buffer and scans the table row by row, returning the first match.
 * Serializing goes through that codec, so it writes the written form.
 */
#include "core/src/unit.hpp"

#include <array>
#include <string>

#include "core/src/white_space.hpp"

namespace quillfend::core {
namespace {

struct UnitTexts {
  QuillfenCoreUnit unit;
  std::string_view written;
  std::array<std::string_view, 5> accepted;  // empty entries are unused
};

// Rows must stay in enumerator order, because written_form indexes this table by the unit's
// numeric value; a new unit needs its row at the matching position.
constexpr std::array<UnitTexts, 7> kUnits{{
    {QuillfenCoreUnit::Each, "each", {"each", "ea", "count"}},
    {QuillfenCoreUnit::Kilogram, "kg", {"kg", "kilogram", "kilograms"}},
    {QuillfenCoreUnit::Gram, "g", {"g", "gram", "grams"}},
    {QuillfenCoreUnit::Ounce, "oz", {"oz", "ounce", "ounces"}},
    {QuillfenCoreUnit::Pound, "lb", {"lb", "pound", "pounds"}},
    {QuillfenCoreUnit::Liter, "l", {"l", "liter", "liters", "litre", "litres"}},
    {QuillfenCoreUnit::Milliliter,
     "ml",
     {"ml", "milliliter", "milliliters", "millilitre", "millilitres"}},
}};

// Longer than every accepted text: such a text cannot match, so it need not be lowered.
constexpr std::size_t kLongestAccepted = 11;

}  // namespace

std::string_view written_form(QuillfenCoreUnit unit) {
  return kUnits[static_cast<std::size_t>(unit)].written;
}

std::expected<QuillfenCoreUnit, QuillfenCoreUnitError> parse_unit(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  // Rejecting texts longer than kLongestAccepted before copying keeps the loop below inside
  // buffer; e.g. " Kg " trims to "Kg", two bytes, which lowers to "kg" and matches Kilogram.
  if (trimmed.empty() || trimmed.size() > kLongestAccepted) {
    return std::unexpected(QuillfenCoreUnitError{});
  }
  std::array<char, kLongestAccepted> buffer{};
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view lowered(buffer.data(), trimmed.size());
  for (const auto& entry : kUnits) {
    for (const auto accepted : entry.accepted) {
      // Empty slots only pad the five-entry arrays and are skipped; an empty text never gets this
      // far, because it is rejected above.
      if (!accepted.empty() && accepted == lowered) return entry.unit;
    }
  }
  return std::unexpected(QuillfenCoreUnitError{});
}

void serialize_unit_text(QuillfenCoreUnit unit, std::string& text) {
  quillkit::json::write_text_to(text, unit);
}

void serialize_unit_text(QuillfenCoreUnit unit, quillkit::json::Value& value) {
  value = quillkit::json::to_value(unit);
}

}  // namespace quillfend::core
