#include "quillkit/utf8/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillkit::utf8 {
namespace {

using namespace std::string_view_literals;

// Each refusal sits past eight ASCII bytes too, so the word-at-a-time skip must stop in time.
TEST(Utf8, FindsTheFirstByteThatStartsNoWellFormedSequence) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> bad;
  };
  const Case cases[] = {
      {"plain ascii text, longer than a word"sv, std::nullopt},
      {"Shutting down\xe2\x80\xa6"sv, std::nullopt},
      {"\xf0\x9f\x98\x80"sv, std::nullopt},
      {"\xf4\x8f\xbf\xbf"sv, std::nullopt},  // U+10FFFF
      {"\x80"sv, 0},                         // lone continuation byte
      {"\xc0\xaf"sv, 0},                     // overlong two-byte form
      {"\xe0\x80\xaf"sv, 0},                 // overlong three-byte form
      {"\xf0\x80\x80\xaf"sv, 0},             // overlong four-byte form
      {"\xed\xa0\x80"sv, 0},                 // surrogate
      {"\xf4\x90\x80\x80"sv, 0},             // past U+10FFFF
      {"\xf5\x80\x80\x80"sv, 0},             // lead byte never used
      {"ab\xe2\x80"sv, 2},                   // truncated at the end
      {"12345678\xe2\x82\xac\xc3"sv, 11},    // after the ASCII skip and a good sequence
      {"12345678\xff"sv, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_invalid(c.text), c.bad) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(is_valid(c.text), !c.bad.has_value());
  }
}

// The Encoding Standard's decoder: one U+FFFD per maximal ill-formed subsequence.
TEST(Utf8, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  EXPECT_EQ(replace_invalid("a\xe2\x80z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(replace_invalid("\xe0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_invalid("\xf0\x9f\x98"), "\xEF\xBF\xBD");
  EXPECT_EQ(replace_invalid("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(replace_invalid("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(Utf8, DecodesAndAppendsTheSameCodePoints) {
  for (const char32_t code : {U'\x41', U'\xe9', U'\x20ac', U'\x1F600', U'\x10FFFF'}) {
    std::string text;
    append(text, code);
    const auto decoded = decode_at(text, 0);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->code, code);
    EXPECT_EQ(decoded->length, text.size());
  }
  EXPECT_FALSE(decode_at("\xc0\xaf", 0).has_value());
}

}  // namespace
}  // namespace quillkit::utf8
