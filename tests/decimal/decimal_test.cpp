/*
 * Checks Decimal::parse: accepted texts with an optional sign, underscores between digits and a
 * bare leading or trailing point, their normalized output, rounding of fractional digits past what
 * the mantissa holds, and the error each refused text gives. The mantissa holds at most
 * 79228162514264337593543950335.
 */
#include "quillkit/decimal/decimal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillkit::decimal::Decimal;
using quillkit::decimal::ParseError;

// Returns the normalized text, or the error message behind "error: ", so success and failure
// compare as one string.
std::string normal_text(std::string_view text) {
  const auto d = Decimal::parse(text);
  if (!d) return std::string("error: ") + std::string(message(d.error()));
  return d->normalized().to_string();
}

TEST(Decimal, ReadsAndWritesNormalForm) {
  // Normalizing drops trailing zeros, underscores, a plus sign and the sign of zero, so "-0.00"
  // gives "0".
  const std::pair<const char*, const char*> cases[] = {
      {"1.50", "1.5"},
      {"0.050", "0.05"},
      {"-0.00", "0"},
      {"0", "0"},
      {"+7", "7"},
      {"100", "100"},
      {"1_000", "1000"},
      {"1_000.000_1", "1000.0001"},
      {".5", "0.5"},
      {"-.5", "-0.5"},
      {"5.", "5"},
      {"-12.340", "-12.34"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"-79228162514264337593543950335", "-79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // The first digit past what fits decides the rounding; later ones are only checked.
      {"1.00000000000000000000000000005", "1.0000000000000000000000000001"},
      {"1.00000000000000000000000000004999", "1"},
      {"0.99999999999999999999999999995", "1"},
      {"7922816251426433759354395033.54", "7922816251426433759354395033.5"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normal_text(input), expected) << input;
}

// Rounding the full mantissa up overflows it; one digit of scale less holds the rounded value.
TEST(Decimal, RoundingThatCarriesOverGivesUpOneDigitOfScale) {
  const std::pair<const char*, const char*> cases[] = {
      {"7922816251426433759354395033.59", "7922816251426433759354395034"},
      {"7922816251426433759354395033.5999", "7922816251426433759354395034"},
      {"7.92281625142643375935439503355", "7.922816251426433759354395034"},
      {"-7.92281625142643375935439503355", "-7.922816251426433759354395034"},
      // The larger neighbour rounds without carrying over, to the same value.
      {"7.92281625142643375935439503365", "7.922816251426433759354395034"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normal_text(input), expected) << input;
  // With 29 fractional digits, scale 28 would need mantissa 79228162514264337593543950335 rounded
  // up by the next 5, one past the largest; at scale 27 the last two digits 55 round 033 up to
  // 034.
  const auto carried = Decimal::parse("7.92281625142643375935439503355");
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(carried->scale(), 27u);
}

TEST(Decimal, RefusesWithTheParserTexts) {
  // Leading or trailing spaces, exponents and commas are unknown characters, and so is a letter
  // after 30 fractional digits, since later digits are still checked.
  const std::pair<const char*, ParseError> cases[] = {
      {"", ParseError::Empty},
      {" 1", ParseError::UnknownCharacter},
      {"1 ", ParseError::UnknownCharacter},
      {"1e5", ParseError::UnknownCharacter},
      {"1,5", ParseError::UnknownCharacter},
      {"+-1", ParseError::UnknownCharacter},
      {"1.2.3", ParseError::TwoDecimalPoints},
      {"_1", ParseError::LeadingUnderscore},
      {"-", ParseError::NoDigits},
      {"+", ParseError::NoDigits},
      {"-.", ParseError::NoDigits},
      {"79228162514264337593543950336", ParseError::TooManyDigits},
      {"79228162514264337593543950335.5", ParseError::OverflowAfterRounding},
      {"1.000000000000000000000000000000x", ParseError::UnknownCharacter},
  };
  for (const auto& [input, error] : cases) {
    const auto d = Decimal::parse(input);
    ASSERT_FALSE(d.has_value()) << input;
    EXPECT_EQ(d.error(), error) << input;
  }
  // The messages are compared word for word as the parser produces them.
  EXPECT_EQ(message(ParseError::LeadingUnderscore),
            "Invalid decimal: must start lead with a number");
  EXPECT_EQ(message(ParseError::OverflowAfterRounding),
            "Invalid decimal: overflow from mantissa after rounding");
}

// Parsing keeps the scale it read: "1.50" has scale 2, prints as read and is not equal to its
// normalized form, while a normalized negative zero equals a default Decimal.
TEST(Decimal, KeepsTheScaleItWasReadWith) {
  const auto d = Decimal::parse("1.50");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->scale(), 2u);
  EXPECT_EQ(d->to_string(), "1.50");
  EXPECT_NE(*d, d->normalized());
  EXPECT_EQ(Decimal::parse("-0.00")->normalized(), Decimal{});
}

}  // namespace
