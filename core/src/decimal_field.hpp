#pragma once

// Decimal amounts travel as JSON strings, never as JSON numbers, and are written normalised.

#include "quillfen/decimal/decimal.hpp"
#include "quillfen/json/record.hpp"

namespace quillfend::core {

using Decimal = quillfen::decimal::Decimal;

// The text exactly as it arrives (no trimming); the error is the decimal parser's own text.
[[nodiscard]] std::expected<Decimal, std::string_view> parse_decimal(std::string_view text);

}  // namespace quillfend::core

template <>
struct quillfen::json::Codec<quillfend::core::Decimal> {
  static bool read(Reader& r, quillfend::core::Decimal& out);
  // Decimal digits, a sign and a point never need escaping: written straight into the buffer.
  static void write(std::string& out, const quillfend::core::Decimal& v);
  static Value to_value(const quillfend::core::Decimal& v);
};
