/*
 * Checks the debug renderer and quote: tuples and records open on their first line and put each
 * field on a line of its own, four spaces deeper per level and ended by a comma, while leaves and
 * variants without fields stay on one line. Quoting escapes quotes, backslashes and control or
 * format characters and writes bytes that are not UTF-8 as hex.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillkit/debugrender/node.hpp"

namespace {

using quillkit::debugrender::Node;
using quillkit::debugrender::quote;
using quillkit::debugrender::render;

// The closing bracket of each nested variant sits at its parent's indent and takes a trailing
// comma like any other field.
TEST(Render, NestedVariantsIndentFourSpacesPerLevel) {
  const Node error = Node::tuple(
      "Outer", {Node::record("Middle", {{"name", Node::quoted("x")},
                                        {"inner", Node::tuple("Inner", {Node::raw("7")})}})});
  EXPECT_EQ(render(error),
            "Outer(\n"
            "    Middle {\n"
            "        name: \"x\",\n"
            "        inner: Inner(\n"
            "            7,\n"
            "        ),\n"
            "    },\n"
            ")");
}

TEST(Render, LeavesAndEmptyVariantsStayOnOneLine) {
  EXPECT_EQ(render(Node::unit("NotFound")), "NotFound");
  EXPECT_EQ(render(Node::raw("98")), "98");
  EXPECT_EQ(render(Node::quoted("a b")), "\"a b\"");
  // A tuple or record with no fields renders as its bare name, just like a unit.
  EXPECT_EQ(render(Node::tuple("Empty", {})), "Empty");
  EXPECT_EQ(render(Node::record("Empty", {})), "Empty");
}

TEST(Render, TupleOfSeveralFieldsAndRecordInsideTuple) {
  const Node node = Node::tuple(
      "Pair", {Node::raw("1"), Node::record("Inner", {{"kind", Node::unit("AddrInUse")}})});
  EXPECT_EQ(render(node),
            "Pair(\n"
            "    1,\n"
            "    Inner {\n"
            "        kind: AddrInUse,\n"
            "    },\n"
            ")");
}

// Lines after the first in raw text are indented to the field's depth, eight spaces here, and the
// comma follows the last line.
TEST(Render, RawTextOfSeveralLinesKeepsTheFieldDepth) {
  const Node node = Node::tuple("Outer", {Node::record("Inner", {{"source", Node::raw("a\nb")}})});
  EXPECT_EQ(render(node),
            "Outer(\n"
            "    Inner {\n"
            "        source: a\n"
            "        b,\n"
            "    },\n"
            ")");
}

TEST(Quote, EscapesAsTheRenderingRulesGiveThem) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {R"(C:\daemon\config.toml)", R"("C:\\daemon\\config.toml")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"tab\tcr\rlf\n", R"("tab\tcr\rlf\n")"},
      {std::string("nul\0", 4), R"("nul\u{0}")"},
      {"\x1b[31m", R"("\u{1b}[31m")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},        // C1 control NEL
      {"\xe2\x80\xae", R"("\u{202e}")"},  // right-to-left override
      {"\xef\xbb\xbf", R"("\u{feff}")"},  // byte order mark
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"'single'", R"("'single'")"},
      {"", R"("")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote(c.input), c.expected) << c.input;
}

// Each byte of an ill-formed sequence is written as \x and two hex digits: overlong forms,
// surrogates, code points past U+10FFFF and a sequence cut off at the end.
TEST(Quote, BytesThatAreNotUtf8StayVisibleAsHex) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"a\xff"
       "b",
       R"("a\xffb")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong slash
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\xe2\x82", R"("\xe2\x82")"},                  // truncated at the end
  };
  for (const auto& c : cases)
    EXPECT_EQ(quote(c.input), c.expected) << c.expected;
}

// A quoted field inside a record follows the same escapes as quote.
TEST(Render, QuotedFieldUsesTheSameEscapes) {
  EXPECT_EQ(render(Node::record("Load", {{"path", Node::quoted("a\"b\\c")}})),
            "Load {\n    path: \"a\\\"b\\\\c\",\n}");
}

}  // namespace
