/*
 * Checks quillkit::settings::parse, which turns TOML, YAML, INI or JSON5 text into a json::Value
 * tree. Most cases read back only the member "a" of the top-level table through member_a, or the
 * error message through error_of. A list of input texts and expected results then drives each
 * test. Errors name the source, here "f", and a line, plus a column where that format's parser
 * reports one.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quillkit/settings/loader.hpp"

namespace quillkit::settings {
namespace {

struct Case {
  std::string text;
  json::Value value;  // the member "a" of the top-level table
};

// A parse failure is recorded and yields a null Value, so the comparison that follows also fails.
// A missing "a" returns the text "<absent>", which makes the mismatch readable.
json::Value member_a(std::string_view text, Format format) {
  auto root = parse(text, format, "f");
  EXPECT_TRUE(root.has_value()) << text << ": " << root.error().message();
  if (!root) return {};
  const auto* found = root->find("a");
  return found ? *found : json::Value("<absent>");
}

// A success returns "<parsed>", which no expected message equals.
std::string error_of(std::string_view text, Format format) {
  auto root = parse(text, format, "f");
  return root ? "<parsed>" : root.error().message();
}

void expect_values(Format format, std::initializer_list<Case> cases) {
  for (const auto& [text, value] : cases) {
    // Names the input in any failure report, since one test checks many inputs.
    SCOPED_TRACE(text);
    EXPECT_EQ(member_a(text, format), value);
  }
}

void expect_errors(Format format,
                   std::initializer_list<std::pair<std::string, std::string>> cases) {
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(text, format), message);
  }
}

TEST(Toml, DatesAndTimesBecomeTheirText) {
  // TOML dates and times are kept as their source text, offsets included, rather than as a date
  // type; inf becomes a double infinity.
  expect_values(Format::Toml,
                {
                    {"a = 1979-05-27T07:32:00Z", json::Value("1979-05-27T07:32:00Z")},
                    {"a = 1979-05-27T00:32:00-07:00", json::Value("1979-05-27T00:32:00-07:00")},
                    {"a = 1979-05-27", json::Value("1979-05-27")},
                    {"a = 07:32:00", json::Value("07:32:00")},
                    {"a = -7", json::Value(-7)},
                    {"a = inf", json::Value(INFINITY)},
                });
}

TEST(Yaml, PlainScalarsFollowTheCoreSchema) {
  // Follows the YAML core schema. Non-negative integers become unsigned and negative ones signed,
  // and the 0x and 0o prefixes read as hex and octal. One past the largest 64-bit unsigned value
  // falls back to a double. ~, an empty value and Null are null, and TRUE shows that case variants
  // count. yes, underscored numbers and dotted versions stay strings, and quoting or a !!str tag
  // keeps 5 and true as text. With both A and a present, a's value is found. An alias yields a
  // copy of its anchored node.
  expect_values(Format::Yaml, {
                                  {"a: 5", json::Value(5u)},
                                  {"a: -5", json::Value(-5)},
                                  {"a: +5", json::Value(5u)},
                                  {"a: 0x1F", json::Value(31u)},
                                  {"a: 0o17", json::Value(15u)},
                                  {"a: 1.5", json::Value(1.5)},
                                  {"a: .5e1", json::Value(5.0)},
                                  {"a: -.inf", json::Value(-INFINITY)},
                                  {"a: 18446744073709551616", json::Value(18446744073709551616.0)},
                                  {"a: ~", json::Value()},
                                  {"a:", json::Value()},
                                  {"a: Null", json::Value()},
                                  {"a: TRUE", json::Value(true)},
                                  {"a: false", json::Value(false)},
                                  {"a: yes", json::Value("yes")},
                                  {"a: 1_000", json::Value("1_000")},
                                  {"a: 1.2.3", json::Value("1.2.3")},
                                  {"a: '5'", json::Value("5")},
                                  {"a: \"true\"", json::Value("true")},
                                  {"a: !!str 5", json::Value("5")},
                                  {"A: x\na: y", json::Value("y")},
                                  {"b: &x [1]\na: *x", json::Array{json::Value(1u)}},
                              });
}

TEST(Yaml, Faults) {
  // A flow sequence used as a key is rejected at its first column.
  EXPECT_EQ(error_of("[1]: x", Format::Yaml),
            "a table key must be a scalar at line 1 column 1 in f");
  EXPECT_TRUE(
      error_of("a: [1", Format::Yaml).starts_with("end of sequence flow not found at line 1"));
  // Each level names the one before nine times: 9^12 nodes once expanded.
  std::string bomb = "l0: &l0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level <= 12; ++level) {
    bomb += fmt::format("l{0}: &l{0} [", level);
    for (int k = 0; k < 9; ++k)
      bomb += fmt::format("{}*l{}", k ? ", " : "", level - 1);
    bomb += "]\n";
  }
  // The parser stops with an error rather than building the expanded tree.
  EXPECT_TRUE(error_of(bomb, Format::Yaml).starts_with("too many nodes once aliases are expanded"));
}

TEST(Ini, SectionsTextsAndLists) {
  // Section names and keys are lower-cased, and values stay text with their surrounding quotes
  // removed. Keys ending in [] collect into one array across case variants, and keys before the
  // first section go to the root table.
  const auto root = parse(
      "top = 1\n; comment\n[Config]\nrpc_addr = \"127.0.0.1:1\"\nRelays[] = wss://a\n"
      "relays[] = 'wss://b'\n[metadata]\nname = x ; inline comment\n",
      Format::Ini, "f");
  ASSERT_TRUE(root.has_value()) << root.error().message();
  const json::Value expected = json::Object{
      {"top", json::Value("1")},
      {"config",
       json::Object{{"rpc_addr", json::Value("127.0.0.1:1")},
                    {"relays", json::Array{json::Value("wss://a"), json::Value("wss://b")}}}},
      {"metadata", json::Object{{"name", json::Value("x")}}},
  };
  EXPECT_EQ(*root, expected);
}

// The line rules of inih, which INI files written for it rely on.
TEST(Ini, LineRules) {
  // Either ':' or '=' separates a key from its value, and only the first one splits the line. ';'
  // starts an inline comment only after whitespace. An indented line continues the previous key
  // and replaces its value with its whole text, comment included. An empty header [] returns to
  // the root table.
  expect_values(Format::Ini, {
                                 {"a: 1", json::Value("1")},
                                 {"# comment\n; comment\na = 1", json::Value("1")},
                                 {"a = x;y", json::Value("x;y")},
                                 {"a = x ;y", json::Value("x")},
                                 {"a =;x", json::Value(";x")},
                                 {"a = b = c", json::Value("b = c")},
                                 {"\xEF\xBB\xBF a = 1", json::Value("1")},
                                 {"a = 1\r\n\r\n", json::Value("1")},
                                 {"a = 1\n  2 ; comment\n", json::Value("2 ; comment")},
                                 {"  a = 1", json::Value("1")},
                                 {"[s]\n[]\na = 1", json::Value("1")},
                                 {"[s] ; comment\n[] ; c\na = 1", json::Value("1")},
                             });
  // "a ; = 1" fails because the comment starts before '=', leaving no separator. Only the first
  // bad line is reported, although the bare b further down has no separator either.
  expect_errors(Format::Ini, {
                                 {"a ; = 1\n", "syntax error at line 1 in f"},
                                 {"a = 1\n[s ;]\n\nb\n", "syntax error at line 2 in f"},
                             });
}

TEST(Ini, LinesOfAnyLengthLoadWhole) {
  const std::string long_text(100'000, 'x');
  const std::string long_name(300, 'n');
  // 100,000-character values and 300-character names check that no line-length limit cuts or
  // splits a line. The last case shows a long continuation line replacing the first value.
  const struct {
    std::string text;
    std::string section;
    std::string key;
    json::Value value;
  } cases[] = {
      {"[metadata]\nabout = " + long_text + "\n", "metadata", "about", json::Value(long_text)},
      {"[metadata]\npicture = 'https://example.com/" + long_text + "' ; comment\n", "metadata",
       "picture", json::Value("https://example.com/" + long_text)},
      {"[" + long_name + "]\n" + long_name + " = 1\n", long_name, long_name, json::Value("1")},
      {"[config]\nrelays[] = wss://a/" + long_text + "\n", "config", "relays",
       json::Array{json::Value("wss://a/" + long_text)}},
      {"[metadata]\nabout = first\n  " + long_text + "\n", "metadata", "about",
       json::Value(long_text)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const auto root = parse(c.text, Format::Ini, "f");
    ASSERT_TRUE(root.has_value()) << root.error().message();
    const auto* section = root->find(c.section);
    ASSERT_TRUE(section);
    const auto* value = section->find(c.key);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, c.value);
  }
}

TEST(Ini, Faults) {
  // Built with an explicit length of 12, so the embedded NUL stays in the text instead of ending
  // the literal.
  expect_errors(Format::Ini,
                {
                    {"[a]\nno equals sign\n", "syntax error at line 2 in f"},
                    {std::string("a = 1\nb = \0\n", 12), "NUL character at line 2 in f"},
                });
}

TEST(Json5, Extensions) {
  expect_values(
      Format::Json5,
      {
          {"{a: 1} // end", json::Value(1u)},
          {"/* c */ {a /* c */ : [1, 2,], b: 0,}", json::Array{json::Value(1u), json::Value(2u)}},
          {"{'a': 'it\\'s'}", json::Value("it's")},
          {"{$_a1: 1, a: 'x'}", json::Value("x")},
          {"{\"A\": 1}", json::Value(1u)},
          {"{a: 0x1F}", json::Value(31u)},
          {"{a: -0xA}", json::Value(-10)},
          {"{a: .5}", json::Value(0.5)},
          {"{a: 5.}", json::Value(5.0)},
          {"{a: +1}", json::Value(1u)},
          {"{a: -Infinity}", json::Value(-INFINITY)},
          {"{a: 1e400}", json::Value(INFINITY)},
          {"{a: -9223372036854775808}", json::Value(INT64_MIN)},
          {"{a: 18446744073709551616}", json::Value(18446744073709551616.0)},
          {"{a: 'one \\\ntwo'}", json::Value("one two")},
          {"{a: '\\x41\\u00e9\\ud83d\\ude00\\v\\0\\q\\''}",
           json::Value("A\xC3\xA9\xF0\x9F\x98\x80\v" + std::string(1, '\0') + "q'")},
          {"{a: \"'\"}", json::Value("'")},
          {"{\\u0061: 1}", json::Value(1u)},
          {"\xEF\xBB\xBF{a:\xC2\xA0null}", json::Value()},
      });
  // NaN never compares equal, even to itself, so it is checked by type and with isnan instead.
  const auto nan = member_a("{a: NaN}", Format::Json5);
  EXPECT_TRUE(nan.is_double() && std::isnan(nan.as_double()));
}

TEST(Json5, Faults) {
  expect_errors(
      Format::Json5,
      {
          {"", "EOF while parsing a value at line 1 column 1 in f"},
          {"{a: 1", "EOF while parsing an object at line 1 column 6 in f"},
          {"[1,,2]", "expected value at line 1 column 4 in f"},
          {"{a 1}", "expected `:` at line 1 column 4 in f"},
          {"{a: 1 b: 2}", "expected `,` or `}` at line 1 column 7 in f"},
          {"[1 2]", "expected `,` or `]` at line 1 column 4 in f"},
          {"{a: 01}", "invalid number at line 1 column 6 in f"},
          {"{a: 1e}", "invalid number at line 1 column 7 in f"},
          {"{a: 'x\ny'}", "line break in a string at line 1 column 7 in f"},
          {"{a: '\\1'}", "invalid escape at line 1 column 7 in f"},
          {"{a: '\\ud800'}", "lone leading surrogate in hex escape at line 1 column 12 in f"},
          {"{a: 1}\n/* open", "EOF while parsing a comment at line 2 column 8 in f"},
          {"{a: 1} x", "trailing characters at line 1 column 8 in f"},
          {"{-: 1}", "key must be a string or an identifier at line 1 column 2 in f"},
          {"{a: nul}", "expected value at line 1 column 5 in f"},
      });
}

}  // namespace
}  // namespace quillkit::settings
