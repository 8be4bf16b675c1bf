#pragma once

// Decimal amounts travel as JSON strings, never as JSON numbers, and are written normalised.

#include "quillkit/decimal/decimal.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::core {

using Decimal = quillkit::decimal::Decimal;

// The text exactly as it arrives (no trimming); the error is the decimal parser's own text.
[[nodiscard]] std::expected<Decimal, std::string_view> parse_decimal(std::string_view text);

// A decimal amount in its JSON form, a string, as the record readers read a decimal field; only
// white space may follow it.
[[nodiscard]] std::expected<Decimal, quillkit::json::Error> deserialize_decimal_text(
    std::string_view json);
// Normalised, as a JSON string appended to the text form, or as a string value (value form).
void serialize_decimal_text(const Decimal& amount, std::string& text);
void serialize_decimal_text(const Decimal& amount, quillkit::json::Value& value);

}  // namespace quillfend::core

template <>
struct quillkit::json::Codec<quillfend::core::Decimal> {
  static bool read(Reader& r, quillfend::core::Decimal& out);
  // Decimal digits, a sign and a point never need escaping: written straight into the buffer.
  static void write(std::string& out, const quillfend::core::Decimal& v);
  static Value to_value(const quillfend::core::Decimal& v);
};
