#pragma once

// An exact decimal number: a sign, an unsigned 96-bit mantissa and a scale of 0 to 28; the value
// is mantissa / 10^scale. It is only read, normalised and printed, never computed with, so it
// keeps the scale it was read with ("1.50" holds scale 2) until normalised.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillkit::decimal {

enum class ParseError {
  Empty,
  UnknownCharacter,
  TwoDecimalPoints,
  LeadingUnderscore,
  NoDigits,
  TooManyDigits,
  OverflowAfterRounding,
};

// "Invalid decimal: empty", "Invalid decimal: unknown character", ...
[[nodiscard]] std::string_view message(ParseError error);

class Decimal {
 public:
  static constexpr unsigned kMaxScale = 28;

  Decimal() = default;

  // Exactly as the text arrives (no trimming): an optional "+" or "-", digits with at most one
  // decimal point, underscores after the first digit (skipped). Digits beyond what the mantissa
  // or the scale can hold are rounded half away from zero on the first dropped digit; when that
  // rounding overflows the mantissa, one more digit of scale is given up and rounded again.
  [[nodiscard]] static std::expected<Decimal, ParseError> parse(std::string_view text);

  [[nodiscard]] bool negative() const { return negative_; }
  [[nodiscard]] unsigned scale() const { return scale_; }
  [[nodiscard]] std::uint64_t mantissa_high() const { return hi_; }  // bits 64..95
  [[nodiscard]] std::uint64_t mantissa_low() const { return lo_; }   // bits 0..63
  [[nodiscard]] bool is_zero() const { return hi_ == 0 && lo_ == 0; }

  // Trailing fractional zeros removed; any zero becomes plain positive zero.
  [[nodiscard]] Decimal normalized() const;

  // Plain notation of the value as held: "-" when negative, the integer digits ("0" when
  // none), then "." and exactly scale fractional digits when the scale is above 0.
  [[nodiscard]] std::string to_string() const;
  void append_to(std::string& out) const;

  // Same mantissa, sign and scale; 1.5 and 1.50 differ.
  friend bool operator==(const Decimal&, const Decimal&) = default;

 private:
  std::uint64_t hi_ = 0;
  std::uint64_t lo_ = 0;
  std::uint8_t scale_ = 0;
  bool negative_ = false;
};

}  // namespace quillkit::decimal
