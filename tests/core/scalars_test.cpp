/*
 * Checks the core scalar parsers: currency codes are trimmed and upper-cased or refused unless
 * exactly three letters, unit texts map from many spellings to one written form, and trimming
 * removes only Unicode white space.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/src/currency.hpp"
#include "core/src/unit.hpp"
#include "core/src/white_space.hpp"

namespace {

using namespace quillfend::core;

TEST(CurrencyCode, TrimsAndUpperCases) {
  // The ideographic space U+3000 and the no-break space U+00A0 count as white space, so they are
  // trimmed like the tab and newline.
  for (const char* text : {" usd ", "Usd", "usd", "USD", "\u3000usd\u00a0", "\tusd\n"}) {
    const auto c = parse_currency_code(text);
    ASSERT_TRUE(c.has_value()) << text;
    EXPECT_EQ(c->code(), "USD");
  }
}

TEST(CurrencyCode, RefusesAnythingButThreeLetters) {
  // The zero-width space U+200B is not white space, so it stays and spoils the code; non-ASCII
  // letters and bytes that are not UTF-8 are refused too.
  for (const char* text :
       {"US", "USDX", "U5D", "", "   ", "u s", "\u00e9\u00e9\u00e9", "\u200busd", "\xc3\xa9u"}) {
    EXPECT_FALSE(parse_currency_code(text).has_value()) << text;
  }
  EXPECT_EQ(QuillfenCoreCurrencyError::message(), "currency must be a 3-letter code");
}

TEST(Unit, AcceptedTextsInAnyCase) {
  const std::pair<const char*, const char*> cases[] = {
      {" KG ", "kg"},  {"Kilograms", "kg"},   {"LITRES", "l"}, {"count", "each"},
      {"ea", "each"},  {"Millilitres", "ml"}, {"g", "g"},      {"OUNCES", "oz"},
      {"pound", "lb"}, {"Liter", "l"},
  };
  for (const auto& [text, written] : cases) {
    const auto unit = parse_unit(text);
    ASSERT_TRUE(unit.has_value()) << text;
    EXPECT_EQ(written_form(*unit), written) << text;
  }
}

TEST(Unit, UnknownTexts) {
  // Plural and short spellings missing from the accepted list, such as "lbs" or "Kilo", are
  // unknown, and so is a unit followed by U+200B, which trimming keeps.
  for (const char* text :
       {"lbs", "kgs", "mls", "Kilo", "", "  ", "KG\u200b", "k g", "millilitress"}) {
    const auto unit = parse_unit(text);
    ASSERT_FALSE(unit.has_value()) << text;
    EXPECT_EQ(unit.error().to_string(), "unknown unit string");
  }
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u2028 a b \u205f\u0085"), "a b");
  // U+200B is not white space, so trimming leaves it in place.
  EXPECT_EQ(trim_white_space("\u200ba"), "\u200ba");
  EXPECT_TRUE(is_blank(" \t\r\n\u2003"));
  EXPECT_FALSE(is_blank("\u200b"));
  // A byte that is not UTF-8 is neither white space nor trimmed away, so the text is not blank.
  EXPECT_FALSE(is_blank("\xff"));
  EXPECT_EQ(trim_white_space("\xe2\x80"), "\xe2\x80");  // a cut-off sequence is kept
}

}  // namespace
