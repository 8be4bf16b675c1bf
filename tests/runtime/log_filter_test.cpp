/*
 * Tests the parsing of log filter directives, which are comma-separated entries of either a bare
 * level or target=level. filter_from_environment takes the environment value, or null when unset,
 * plus an optional default. It returns a filter and a list of diagnostics. Per the cases, any bad
 * directive in the environment value drops that whole value and INFO for every target applies,
 * while a bad directive in the default is skipped on its own. LogFilter::parse is the strict form,
 * failing on the first bad directive. Probes ask, per level and target, whether a record passes.
 */
#include "runtime/src/log_filter.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillfend::runtime {
namespace {

// One query against the built filter: whether a record at level from target should pass.
struct Probe {
  LogLevel level;
  const char* target;
  bool passes;
};

// diagnostics is the number of messages expected for ignored input.
struct FilterCase {
  const char* name;
  const char* env;  // null: unset
  std::optional<std::string_view> default_directive;
  std::vector<Probe> probes;
  std::size_t diagnostics;
};

class FilterFromEnvironment : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterFromEnvironment, LetsThroughWhatTheDirectivesSay) {
  const FilterCase& c = GetParam();
  const auto result = filter_from_environment(c.env, c.default_directive);
  for (const Probe& probe : c.probes) {
    // On failure the level is printed as its number.
    EXPECT_EQ(result.filter.enabled(probe.level, probe.target), probe.passes)
        << "level " << int(probe.level) << " target " << probe.target;
  }
  EXPECT_EQ(result.diagnostics.size(), c.diagnostics);
}

using enum LogLevel;

// What "info" alone gives: INFO and above, from every module.
const std::vector<Probe> kInfoEverywhere = {
    {Info, "quillfend", true},
    {Warn, "quillfen_runtime::signals", true},
    {Error, "some_library", true},
    {Debug, "quillfend", false},
    {Trace, "quillfend::identity", false},
};

// One bad directive drops the whole environment value, so "debug,loud" still gives INFO. Targets
// use double colons, and a target covers its "::" children but not names sharing a prefix. The
// most specific matching target decides, and a later directive for the same target replaces an
// earlier one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilterFromEnvironment,
    ::testing::Values(
        FilterCase{"Unset", nullptr, std::nullopt, kInfoEverywhere, 0},
        FilterCase{"Empty", "", std::nullopt, kInfoEverywhere, 0},
        FilterCase{"OnlyCommasAndBlanks", " , ,", std::nullopt, kInfoEverywhere, 0},
        FilterCase{"OneValidOneInvalid", "debug,loud", std::nullopt, kInfoEverywhere, 1},
        FilterCase{"InvalidTarget", "quillfend:identity=debug", std::nullopt, kInfoEverywhere, 1},
        FilterCase{"InvalidLevelOfTarget", "quillfend=chatty", std::nullopt, kInfoEverywhere, 1},
        FilterCase{"NotUtf8", "debug\xff", std::nullopt, kInfoEverywhere, 1},
        FilterCase{"LevelAnyCase",
                   " WARN ",
                   std::nullopt,
                   {{Warn, "quillfend", true}, {Info, "quillfend", false}},
                   0},
        FilterCase{"TargetAndChildren",
                   "quillfend=debug,warn",
                   std::nullopt,
                   {{Debug, "quillfend", true},
                    {Debug, "quillfend::identity", true},
                    {Trace, "quillfend", false},
                    {Debug, "quillfendx", false},
                    {Info, "quillfen_runtime::signals", false},
                    {Warn, "quillfen_runtime::signals", true}},
                   0},
        FilterCase{"TargetOnlyDropsTheRest",
                   "quillfend::identity=info",
                   std::nullopt,
                   {{Info, "quillfend::identity", true}, {Error, "quillfend", false}},
                   0},
        FilterCase{"MostSpecificTargetWins",
                   "quillfend::identity=trace,quillfend=off,info",
                   std::nullopt,
                   {{Trace, "quillfend::identity", true},
                    {Error, "quillfend", false},
                    {Error, "quillfend::rpc", false},
                    {Info, "other", true}},
                   0},
        FilterCase{"LaterDirectiveForSameTargetWins",
                   "quillfend=trace,quillfend=error",
                   std::nullopt,
                   {{Warn, "quillfend", false}, {Error, "quillfend", true}},
                   0},
        FilterCase{"DefaultDirectiveWhenUnset",
                   nullptr,
                   "debug",
                   {{Debug, "quillfend", true}, {Trace, "quillfend", false}},
                   0},
        FilterCase{"InvalidPartOfDefaultSkipped",
                   nullptr,
                   "quillfend=trace,=x,error",
                   {{Trace, "quillfend", true}, {Warn, "other", false}, {Error, "other", true}},
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogFilter, MaxLevelIsTheMostVerboseDirective) {
  // Levels count from off as 0 to trace as 5, so info is 3; one target at trace raises the maximum
  // to 5 despite the error default, and an empty filter gives 0 like off.
  EXPECT_EQ(LogFilter::parse("info").value().max_level(), 3);
  EXPECT_EQ(LogFilter::parse("error,quillfend=trace").value().max_level(), 5);
  EXPECT_EQ(LogFilter::parse("off").value().max_level(), 0);
  EXPECT_EQ(LogFilter::parse("").value().max_level(), 0);
}

TEST(LogFilter, StrictParseNamesTheDirective) {
  // The directive is quoted with blanks trimmed, and only the first bad one is reported.
  EXPECT_EQ(LogFilter::parse("info, loud ").error(),
            "invalid log filter directive \"loud\": not a level");
  EXPECT_EQ(LogFilter::parse("a b=info").error(),
            "invalid log filter directive \"a b=info\": not a module path");
}

TEST(FilterFromEnvironment, SaysWhatItIgnoredAndWhatApplies) {
  // When the environment value is dropped, the message also names the fallback in use.
  EXPECT_EQ(filter_from_environment("debug,loud", std::nullopt).diagnostics,
            std::vector<std::string>{"ignoring QUILLFEND_LOG: invalid log filter directive "
                                     "\"loud\": not a level; using \"info\""});
  // A bad part of the default gets its own message with no fallback note, since the rest of the
  // default still applies.
  EXPECT_EQ(
      filter_from_environment(nullptr, "warn,=x").diagnostics,
      std::vector<std::string>{"ignoring invalid log filter directive \"=x\": not a module path"});
}

TEST(ConsoleColour, OnUnlessNoColorIsNonEmpty) {
  // Colour stays on when the variable is unset or empty and goes off for any non-empty value, even
  // "0".
  EXPECT_TRUE(console_colour_from_environment(nullptr));
  EXPECT_TRUE(console_colour_from_environment(""));
  EXPECT_FALSE(console_colour_from_environment("1"));
  EXPECT_FALSE(console_colour_from_environment("0"));
  EXPECT_TRUE(console_colour_from_environment("\xc3"));  // not valid UTF-8: counts as unset
}

}  // namespace
}  // namespace quillfend::runtime
