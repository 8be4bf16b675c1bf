/*
 * Reads JSON numbers. parse_number checks the syntax, gathers the integer digits into a 64-bit
 * significand and hands over to number_tail, which returns an unsigned or signed integer when the
 * text is integral and fits, and otherwise converts the whole token with std::from_chars. An
 * out-of-range conversion is sorted by magnitude_overflows: above the largest double is an error,
 * below the smallest is a signed zero. skip_number checks the syntax without converting.
 */
#include <charconv>
#include <cstdint>
#include <limits>

#include "bytes.hpp"
#include "quillkit/json/reader.hpp"

namespace quillkit::json {
namespace {

using bytes::is_digit;

// Whether a float that the conversion found out of range lies above the largest float (an
// error) rather than below the smallest (zero): only the decimal magnitude of the text decides.
bool magnitude_overflows(std::string_view token) {
  // lead is the decimal exponent of the first nonzero digit. Examples: "2e308" gives lead 0 and
  // total 308, an overflow; "0.00012e-400" gives lead -4 and total -404, an underflow.
  std::size_t i = token.starts_with('-') ? 1 : 0;
  std::int64_t lead = 0;  // decimal exponent of the first significant digit
  bool found = false;
  std::int64_t int_digits = 0;
  while (i < token.size() && is_digit(token[i])) {
    if (found || token[i] != '0') {
      found = true;
      ++int_digits;
    }
    ++i;
  }
  if (found) {
    lead = int_digits - 1;
  } else if (i < token.size() && token[i] == '.') {
    ++i;
    std::int64_t zeros = 0;
    while (i < token.size() && token[i] == '0') {
      ++zeros;
      ++i;
    }
    if (i == token.size() || !is_digit(token[i])) return false;  // the value is zero
    lead = -zeros - 1;
  }
  while (i < token.size() && token[i] != 'e' && token[i] != 'E')
    ++i;
  // Without an exponent part the value is at least 1 exactly when a nonzero digit precedes the
  // point.
  if (i == token.size()) return lead >= 0;
  ++i;
  bool negative = false;
  if (token[i] == '+' || token[i] == '-') negative = token[i++] == '-';
  std::int64_t exponent = 0;
  for (; i < token.size(); ++i) {
    // The exponent stops growing near a billion, so the sum below cannot overflow while still
    // deciding the sign.
    if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
  }
  // A non-negative decimal exponent means the value is at least 1, so being out of range can only
  // be an overflow.
  return lead + (negative ? -exponent : exponent) >= 0;
}

}  // namespace

// The significand gathers the integer-part digits only; once another digit would pass 2^64−1,
// overflowed is set and number_tail converts the whole token as a float. Example:
// "18446744073709551616" overflows at its last digit, while "18446744073709551615" still fits.
bool Reader::parse_number(Number& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) eat();
  const int first = peek();
  std::uint64_t significand = 0;
  bool overflowed = false;
  if (first == '0') {
    eat();
    // "012" fails one byte past the 1.
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    eat();
    significand = static_cast<std::uint64_t>(first - '0');
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        overflowed = true;
      } else if (!overflowed) {
        significand = significand * 10 + digit;
      }
    }
  } else {
    // The byte after a lone '-' is consumed so the error is placed after it.
    if (first != kEnd) eat();
    return fail_here("invalid number");
  }
  const int next = peek();
  if (next != '.' && next != 'e' && next != 'E') {
    return number_tail(start, negative, true, significand, overflowed, out);
  }
  // nonzero, fraction digits included, decides how an exponent too large for 32 bits ends.
  bool nonzero = significand != 0;
  if (next == '.') {
    eat();
    std::size_t digits = 0;
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      nonzero = nonzero || c != '0';
      ++digits;
    }
    // "1." and "1.e5" fail: a point needs a digit after it.
    if (digits == 0) {
      return fail_peek(peek() == kEnd ? "EOF while parsing a value" : "invalid number");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    bool negative_exponent = false;
    if (peek() == '+' || peek() == '-') {
      negative_exponent = peek() == '-';
      eat();
    }
    const int lead = peek();
    if (lead == kEnd) return fail_here("EOF while parsing a value");
    eat();
    if (!is_digit(lead)) return fail_here("invalid number");
    // Example for the 32-bit limit: "1e9999999999" fails as out of range, while "0e9999999999" and
    // "1e-9999999999" give zero without conversion.
    std::int32_t exponent = lead - '0';
    for (int c = peek(); is_digit(c); c = peek()) {
      eat();
      const int digit = c - '0';
      if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
        // An exponent past 32 bits: infinity is refused, anything that shrinks is zero.
        if (nonzero && !negative_exponent) return fail_here("number out of range");
        while (is_digit(peek()))
          eat();
        out = {.kind = Number::Kind::Floating, .d = negative ? -0.0 : 0.0};
        return true;
      }
      exponent = exponent * 10 + digit;
    }
  }
  return number_tail(start, negative, false, significand, overflowed, out);
}

// A negative integer fits when its magnitude is at most 2^63, stored as 0 − significand in
// unsigned arithmetic: "-9223372036854775808" becomes the smallest int64, while
// "-9223372036854775809" falls through to from_chars as a float.
bool Reader::number_tail(std::size_t start, bool negative, bool integral, std::uint64_t significand,
                         bool overflowed, Number& out) {
  if (integral && !overflowed) {
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (!negative) {
      out = {.kind = Number::Kind::UnsignedInt, .u = significand};
      return true;
    }
    if (significand != 0 && significand <= kMinMagnitude) {
      out = {.kind = Number::Kind::SignedInt, .i = static_cast<std::int64_t>(0 - significand)};
      return true;
    }
    if (significand == 0) {  // "-0" has no integer form
      out = {.kind = Number::Kind::Floating, .d = -0.0};
      return true;
    }
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(token)) return fail_here("number out of range");
    // Underflow gives a zero with the token's sign.
    value = negative ? -0.0 : 0.0;
  }
  out = {.kind = Number::Kind::Floating, .d = value};
  return true;
}

// Same syntax as parse_number without a range check, so any magnitude passes; at the end of text
// inside a fraction or exponent it reports "invalid number" where parse_number reports EOF.
bool Reader::skip_number() {
  if (peek() == '-') eat();
  const int first = peek();
  if (first == '0') {
    eat();
    if (is_digit(peek())) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    eat();
    while (is_digit(peek()))
      eat();
  } else {
    if (first != kEnd) eat();
    return fail_here("invalid number");
  }
  if (peek() == '.') {
    eat();
    if (!is_digit(peek())) return fail_peek("invalid number");
    while (is_digit(peek()))
      eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    const int lead = peek();
    if (lead != kEnd) eat();
    if (!is_digit(lead)) return fail_here("invalid number");
    while (is_digit(peek()))
      eat();
  }
  return true;
}

}  // namespace quillkit::json
