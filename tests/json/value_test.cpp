/*
 * Tests the dynamic JSON value: parse and write round trips, positioned syntax errors, number
 * kinds and ranges, the nesting limit, the string escaper at every byte value, and splitting
 * arrays and objects into raw source slices. Most tests run table rows through one outcome helper
 * that returns either the written value or the error text, so a single string covers success and
 * failure alike. The escaper tests compare write_string and write_escaped against a byte-by-byte
 * reference escape. The raw-split tests check that pieces keep their exact source text, including
 * numbers too large for a double.
 */
#include "quillkit/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace quillkit::json {
namespace {

// Returns the written form on success and the error text on failure, so each row states its
// expectation as one string.
std::string outcome(std::string_view text) {
  const auto value = parse(text);
  return value ? write(*value) : value.error().to_string();
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

TEST(JsonValue, ReadsAndWritesEveryKind) {
  // Object keys are written in byte order, so "B" comes before "a" and "ÿ" (UTF-8 C3 BF) comes
  // last. Decoded escapes are written raw when allowed, so \/ becomes "/". Doubles keep a
  // fractional or exponent form, so 0.1e1 is written 1.0. An integer literal stays exact, while
  // 12345678901234567.0 becomes the nearest double, 1.2345678901234568e16.
  const Case cases[] = {
      {R"( {"b":[true,false,null],"a":{"z":"\u00e9\n","y":-5}} )",
       R"({"a":{"y":-5,"z":"é\n"},"b":[true,false,null]})"},
      {R"({"ab":1,"a":2,"b":3,"\u00ff":4,"B":5})", R"({"B":5,"a":2,"ab":1,"b":3,"ÿ":4})"},
      {R"("\ud83d\ude00 \/ \b\f\r\t\u0001\u001f\"\\")",
       "\"\xF0\x9F\x98\x80 / \\b\\f\\r\\t\\u0001\\u001f\\\"\\\\\""},
      {"\"\x7f\"", "\"\x7f\""},
      // Long strings are scanned eight bytes at a time: specials at every offset of a chunk.
      {R"("abcdefghijklmnop\"qrstuvwxyz\\0123456789\n")",
       R"("abcdefghijklmnop\"qrstuvwxyz\\0123456789\n")"},
      {"\"abcdefgh\xC3\xA9ijklmnopqrstuvwx\xF0\x9F\x98\x80\"",
       "\"abcdefgh\xC3\xA9ijklmnopqrstuvwx\xF0\x9F\x98\x80\""},
      {"[]", "[]"},
      {"{}", "{}"},
      {"0", "0"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"1e308", "1e308"},
      {"5e-324", "5e-324"},
      {"0.1e1", "1.0"},
      {"123456789012345678", "123456789012345678"},
      {"1234567890123456.7", "1234567890123456.8"},
      {"12345678901234567.0", "1.2345678901234568e16"},
      {"0.000123", "0.000123"},
      {"-1.25E-7", "-1.25e-7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(JsonValue, ReportsSyntaxFaultsWithPosition) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trUe", "expected ident at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 7"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"\"\\", "EOF while parsing a string at line 1 column 2"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"\xC3\x28\"", "invalid unicode code point at line 1 column 4"},
      {"\"abcdefghijklmno\xC3\"", "invalid unicode code point at line 1 column 18"},
      {"\"abcdefghijklmnopqrs\x1f\"",
       "control character (\\u0000-\\u001F) found while parsing a "
       "string at line 1 column 21"},
      {"\"abcdefghijklmnopqrstuvw", "EOF while parsing a string at line 1 column 24"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"-01", "invalid number at line 1 column 3"},
      {"1e309", "number out of range at line 1 column 5"},
      {"-1e309", "number out of range at line 1 column 6"},
      {"1e99999999999", "number out of range at line 1 column 12"},
      {"1x", "trailing characters at line 1 column 2"},
      {"[1]\n\n x", "trailing characters at line 3 column 2"},
      {"{\"a\":1}}", "trailing characters at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1 ,}", "trailing comma at line 1 column 9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
  // A 401-digit integer fits neither integer kind nor a double, so it is out of range rather than
  // approximated.
  EXPECT_EQ(outcome("1" + std::string(400, '0')), "number out of range at line 1 column 401");
}

TEST(JsonValue, UnderflowReadsAsSignedZero) {
  // Underflow yields zero rather than an error: a zero mantissa with a huge exponent and values
  // below the smallest subnormal all read as 0.0, and the sign is kept.
  for (const auto* text : {"1e-400", "0.0000e99999999999", "2e-324", "1e-99999999999"}) {
    EXPECT_EQ(outcome(text), "0.0") << text;
  }
  EXPECT_EQ(outcome("-1e-400"), "-0.0");
}

TEST(JsonValue, NestingStopsAt128Levels) {
  const auto nested = [](int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
  };
  // 127 levels parse and the 128th opening bracket fails, at column 128.
  EXPECT_TRUE(parse(nested(127)).has_value());
  EXPECT_EQ(outcome(nested(128)), "recursion limit exceeded at line 1 column 128");
  // Deep input far past the limit fails at the limit and does not exhaust the stack.
  EXPECT_EQ(outcome(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonValue, NumbersKeepTheirKind) {
  // Each number takes the narrowest kind that holds it exactly: u64 max stays u64 and one more
  // becomes a double, i64 min stays i64 and one less becomes a double. -0 is a double carrying its
  // sign, so it writes as -0.0.
  EXPECT_TRUE(parse("18446744073709551615")->is_u64());
  EXPECT_TRUE(parse("18446744073709551616")->is_double());
  EXPECT_TRUE(parse("-9223372036854775808")->is_i64());
  EXPECT_TRUE(parse("-9223372036854775809")->is_double());
  EXPECT_TRUE(parse("-0")->is_double());
  EXPECT_TRUE(std::signbit(parse("-0")->as_double()));
  EXPECT_TRUE(parse("1.0")->is_double());
}

TEST(JsonWriter, FloatShapes) {
  // Integral values get ".0" up to 1e15, written in full, and switch to exponent form from 1e16.
  // Small values use exponent form below 1e-5: 1e-5 writes as 0.00001 and 1e-6 as 1e-6. The
  // literal 9007199254740993.0 cannot be held exactly and becomes 2^53. Non-finite values are
  // written as null.
  const std::pair<double, std::string_view> cases[] = {
      {45.0, "45.0"},
      {0.5, "0.5"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e-6, "1e-6"},
      {1e-5, "0.00001"},
      {-0.0, "-0.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e15, "1000000000000000.0"},
      {123.456, "123.456"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [number, expected] : cases) {
    std::string out;
    write_double(out, number);
    EXPECT_EQ(out, expected);
  }
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControls) {
  std::string out;
  write_string(out, std::string_view("a\"\\/\x00\x01\b\t\n\x0b\f\r\x1f\x7f\xC3\xA9", 16));
  EXPECT_EQ(out, R"("a\"\\/\u0000\u0001\b\t\n\u000b\f\r\u001f)"
                 "\x7f\xC3\xA9\"");
}

// The form Nostr event ids are hashed over, byte by byte, written as plainly as it can be.
std::string reference_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (byte >= 0x20) return std::string(1, static_cast<char>(byte));
  constexpr char kHex[] = "0123456789abcdef";
  return std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 0xF];
}

// Every byte value at every place of an eight-byte chunk and of a string's tail, since long runs
// are scanned eight bytes at a time; and the same text written in slices.
TEST(JsonWriter, EscapesEveryByteValueAsTheReference) {
  // A prefix of 0 to 17 bytes places the tested byte at every offset of the first three eight-byte
  // chunks, and a suffix of before % 9, that is 0 to 8 bytes, varies the length of the tail that
  // follows it.
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    for (std::size_t before = 0; before <= 17; ++before) {
      const std::string text = std::string(before, 'a') + byte + std::string(before % 9, 'b');
      std::string out;
      write_string(out, text);
      const std::string expected = "\"" + std::string(before, 'a') +
                                   reference_escape(static_cast<unsigned char>(byte)) +
                                   std::string(before % 9, 'b') + "\"";
      ASSERT_EQ(out, expected) << "byte " << value << " after " << before;
    }
  }
  std::string every;
  std::string expected;
  for (int value = 0; value < 256; ++value) {
    every += static_cast<char>(value);
    expected += reference_escape(static_cast<unsigned char>(value));
  }
  // write_escaped appends without quotes, so writing the 256 bytes in slices of 1, 3, 8 or 256
  // must give the same text as writing them in one piece.
  for (std::size_t slice : {1, 3, 8, 256}) {
    std::string out;
    for (std::size_t at = 0; at < every.size(); at += slice)
      write_escaped(out, std::string_view(every).substr(at, slice));
    EXPECT_EQ(out, expected) << "slices of " << slice;
  }
}

TEST(JsonRaw, SplitsArraysAndObjectsIntoSourceTexts) {
  // Slices are trimmed of surrounding whitespace but keep their inner spacing and escapes exactly
  // as in the source.
  const auto elements = split_array_raw(" [ 1 , {\"a\" : [2]},\"x\\n\" ] ");
  ASSERT_TRUE(elements.has_value());
  EXPECT_EQ(*elements, (std::vector<std::string_view>{"1", "{\"a\" : [2]}", "\"x\\n\""}));

  // Duplicate keys are all kept in source order, giving four members here; the last "id" slice is
  // "8".
  const auto members =
      split_object_raw(R"({"jsonrpc":"2.0","params":{ "url" : 1 },"id":7,"id":8})");
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 4U);
  EXPECT_EQ((*members)[1].key, "params");
  EXPECT_EQ((*members)[1].raw, R"({ "url" : 1 })");
  EXPECT_EQ((*members)[3].raw, "8");

  // A top-level kind mismatch reports column 0, since it is detected before any character is read.
  EXPECT_EQ(split_object_raw("[1]").error().to_string(),
            "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(split_array_raw("{}").error().to_string(),
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(split_object_raw(R"({"a":[1,]})").error().to_string(),
            "trailing comma at line 1 column 9");
  EXPECT_EQ(split_array_raw("[1] 2").error().to_string(), "trailing characters at line 1 column 5");
  EXPECT_TRUE(split_array_raw("[]")->empty());
}

// A number beyond the float range is still JSON: the piece's own reader decides about it.
TEST(JsonRaw, SplitsAroundNumbersBeyondTheFloatRange) {
  // Numbers beyond the double range still split, because a slice is only validated as JSON syntax;
  // 1e400 comes back as its source text.
  const auto members = split_object_raw(R"({"x":1e400,"params":{"lat":-1.5E+999,"n":[2e-999]}})");
  ASSERT_TRUE(members.has_value()) << members.error().to_string();
  ASSERT_EQ(members->size(), 2U);
  EXPECT_EQ((*members)[0].raw, "1e400");
  EXPECT_EQ((*members)[1].raw, R"({"lat":-1.5E+999,"n":[2e-999]})");
  const auto elements = split_array_raw("[1e400, 123456789012345678901234567890e999]");
  ASSERT_TRUE(elements.has_value()) << elements.error().to_string();
  EXPECT_EQ(elements->back(), "123456789012345678901234567890e999");

  // Malformed numbers are refused as before, and a dynamic value still refuses 1e400.
  EXPECT_FALSE(split_array_raw("[01]").has_value());
  EXPECT_FALSE(split_array_raw("[1.]").has_value());
  EXPECT_FALSE(split_object_raw(R"({"a":1e})").has_value());
  EXPECT_FALSE(split_object_raw(R"({"a":-})").has_value());
  // Parsing the same number as a dynamic value fails, which is the contrast with the raw split
  // above.
  EXPECT_EQ(parse("[1e400]").error().to_string(), "number out of range at line 1 column 6");
}

}  // namespace
}  // namespace quillkit::json
