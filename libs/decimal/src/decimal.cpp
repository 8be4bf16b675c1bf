/*
 * Parses decimal text into a 96-bit mantissa and a scale, strips trailing fractional zeros, and
 * prints the held value in plain notation. Parsing accumulates in a 128-bit integer, so each
 * multiply-and-add can be checked against the 96-bit limit before it is kept. Digits that no
 * longer fit are rounded on the first dropped one, and the rest are only validated. Normalising
 * and printing take a 64-bit path when the high word is zero.
 */
#include "quillkit/decimal/decimal.hpp"

#include <array>

namespace quillkit::decimal {
namespace {

__extension__ using u128 = unsigned __int128;

constexpr u128 kMaxMantissa = (static_cast<u128>(1) << 96) - 1;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string_view message(ParseError error) {
  switch (error) {
    case ParseError::Empty:
      return "Invalid decimal: empty";
    case ParseError::UnknownCharacter:
      return "Invalid decimal: unknown character";
    case ParseError::TwoDecimalPoints:
      return "Invalid decimal: two decimal points";
    case ParseError::LeadingUnderscore:
      return "Invalid decimal: must start lead with a number";
    case ParseError::NoDigits:
      return "Invalid decimal: no digits found";
    case ParseError::TooManyDigits:
      return "Invalid decimal: overflow from too many digits";
    case ParseError::OverflowAfterRounding:
      return "Invalid decimal: overflow from mantissa after rounding";
  }
  return "Invalid decimal";
}

std::expected<Decimal, ParseError> Decimal::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(ParseError::Empty);

  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
    if (i == text.size()) return std::unexpected(ParseError::NoDigits);
  }
  if (text[i] == '_') return std::unexpected(ParseError::LeadingUnderscore);

  u128 mantissa = 0;
  unsigned scale = 0;
  bool point = false;
  bool digits = false;
  // Once a digit had to be rounded away, the rest of the text is only checked, not kept.
  bool rounded = false;

  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digits = true;
      if (rounded) continue;
      const unsigned digit = static_cast<unsigned>(c - '0');
      const u128 next = mantissa * 10 + digit;
      // A digit is dropped when it would push the mantissa past 2^96-1 or add a 29th fractional
      // digit; before the point this is an error, since integer digits cannot be given up.
      if (next > kMaxMantissa || (point && scale == kMaxScale)) {
        if (!point) return std::unexpected(ParseError::TooManyDigits);
        // Only the first dropped digit rounds, and the sign is applied separately, so this rounds
        // half away from zero; e.g. "0.12345678901234567890123456785" keeps 28 fraction digits,
        // and the trailing 5 turns the final 8 into 9.
        if (digit >= 5 && ++mantissa > kMaxMantissa) {
          // Only a value without fractional digits left to give up cannot be held.
          if (scale == 0) return std::unexpected(ParseError::OverflowAfterRounding);
          // Reached only when the mantissa was exactly 2^96-1 and became 2^96; adding 5 before
          // dividing by ten gives up one fractional digit, rounded half up, and frees room.
          mantissa = (mantissa + 5) / 10;
          --scale;
        }
        rounded = true;
        continue;
      }
      mantissa = next;
      if (point) ++scale;
    } else if (c == '.') {
      if (point) return std::unexpected(ParseError::TwoDecimalPoints);
      point = true;
    } else if (c == '_') {
      if (!digits) return std::unexpected(ParseError::LeadingUnderscore);
    } else {
      return std::unexpected(ParseError::UnknownCharacter);
    }
  }
  if (!digits) return std::unexpected(ParseError::NoDigits);

  Decimal d;
  d.hi_ = static_cast<std::uint64_t>(mantissa >> 64);
  d.lo_ = static_cast<std::uint64_t>(mantissa);
  d.scale_ = static_cast<std::uint8_t>(scale);
  d.negative_ = negative;
  return d;
}

Decimal Decimal::normalized() const {
  Decimal d;
  if (is_zero()) return d;
  unsigned scale = scale_;
  // Generic lambda, so the same loop runs on uint64 or u128; e.g. mantissa 150 at scale 2 (1.50)
  // becomes 15 at scale 1, while 100 at scale 0 stays, since only fractional zeros go.
  const auto strip = [&](auto mantissa) {
    while (scale > 0 && mantissa % 10 == 0) {
      mantissa /= 10;
      --scale;
    }
    d.hi_ = static_cast<std::uint64_t>(static_cast<u128>(mantissa) >> 64);
    d.lo_ = static_cast<std::uint64_t>(mantissa);
  };
  // Nearly every amount fits in 64 bits, where division by ten is a multiplication.
  if (hi_ == 0) {
    strip(lo_);
  } else {
    strip((static_cast<u128>(hi_) << 64) | lo_);
  }
  d.scale_ = static_cast<std::uint8_t>(scale);
  d.negative_ = negative_;
  return d;
}

void Decimal::append_to(std::string& out) const {
  // 2^96 has 29 decimal digits; with a scale of up to 28 the integer part may need a "0", and
  // the sign and the point take one place each.
  std::array<char, 32> buffer{};
  char* const end = buffer.data() + buffer.size();
  char* p = end;
  std::size_t count = 0;
  const auto put = [&](unsigned digit) {
    // The point goes in just before the digit at position scale, counted from the right, so
    // exactly scale digits follow it.
    if (scale_ > 0 && count == scale_) *--p = '.';
    *--p = static_cast<char>('0' + digit);
    ++count;
  };
  const auto put_digits = [&](auto mantissa) {
    do {
      put(static_cast<unsigned>(mantissa % 10));
      mantissa /= 10;
    } while (mantissa != 0);
  };
  if (hi_ == 0) {
    put_digits(lo_);
  } else {
    put_digits((static_cast<u128>(hi_) << 64) | lo_);
  }
  // Pads with zeros until one integer digit exists; e.g. mantissa 5 at scale 3 puts 5, 0, 0, then
  // the point and a 0, giving "0.005".
  while (count <= scale_)
    put(0);
  if (negative_) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

std::string Decimal::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace quillkit::decimal
