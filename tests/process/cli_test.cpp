/*
 * Checks parse_args on command lines that all begin with the program's path: the defaults, values
 * taken exactly as typed, help and version requests that come back as errors of their own kinds,
 * and malformed lines whose message ends with a pointer to --help. Args compares by value, its
 * fields being the configuration path, the optional identity path and the flag that allows a new
 * identity.
 */
#include "quillfend/src/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quillfend::Args;
using quillfend::parse_args;

// Takes the list by value, so the path goes in front of a copy and the caller's list is left as it
// was.
std::vector<std::string> command(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "/usr/bin/quillfend");
  return arguments;
}

TEST(ParseArgs, NoArgumentsGiveTheDefaults) {
  const auto args = parse_args(command({}));
  ASSERT_TRUE(args.has_value()) << args.error().message;
  EXPECT_EQ(*args, (Args{"config.toml", std::nullopt, false}));
}

TEST(ParseArgs, ValuesAreKeptExactlyAsWritten) {
  struct Case {
    std::vector<std::string> arguments;
    Args expected;
  };
  // Cases worth noting: "--identity=" yields an empty string, not an absent identity;
  // "--identity=a=b" splits at the first '=' only; "-" is kept as a value; backslashes, spaces and
  // a tilde pass through unexpanded.
  const Case cases[] = {
      {{"--allow-generate-identity"}, {"config.toml", std::nullopt, true}},
      {{"--config", "../a b\\c.yaml", "--identity", "~/id.json"},
       {"../a b\\c.yaml", "~/id.json", false}},
      {{"--config=x.json5", "--identity=", "--allow-generate-identity"}, {"x.json5", "", true}},
      {{"--identity", "-"}, {"config.toml", "-", false}},
      {{"--config=", "--allow-generate-identity"}, {"", std::nullopt, true}},
      {{"--identity=a=b"}, {"config.toml", "a=b", false}},
  };
  for (const auto& c : cases) {
    const auto args = parse_args(command(c.arguments));
    ASSERT_TRUE(args.has_value()) << c.arguments.front() << ": " << args.error().message;
    EXPECT_EQ(*args, c.expected) << c.arguments.front();
  }
}

TEST(ParseArgs, HelpPageNamesEveryOptionWithItsValueAndText) {
  for (const char* request : {"--help", "-h"}) {
    const auto args = parse_args(command({request}));
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().kind, "CallForHelp");
    const std::string& page = args.error().message;
    for (const char* expected :
         {"The quillfen daemon binary", "quillfend", "--config PATH=config.toml",
          "Path to the daemon configuration file (defaults to config.toml)", "--identity PATH",
          "Path to the daemon identity JSON file (defaults to identity.json)",
          "--allow-generate-identity",
          "Allow generating a new identity file if missing; if not set and identity file is "
          "absent, the daemon will fail",
          "-V,--version", "-h,--help"}) {
      EXPECT_NE(page.find(expected), std::string::npos) << expected << "\n" << page;
    }
  }
}

TEST(ParseArgs, VersionRequestIsAnErrorHoldingTheVersion) {
  // Both spellings give the kind CallForVersion with the bare version number as the whole message.
  for (const char* request : {"--version", "-V"}) {
    const auto args = parse_args(command({request}));
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().kind, "CallForVersion");
    EXPECT_EQ(args.error().message, "0.1.0");
  }
}

TEST(ParseArgs, MalformedCommandLinesAreParserErrors) {
  // The short forms -c and -i are not options here; a repeated option, a value on the flag, a bare
  // "--" and the abbreviation "--conf" are all rejected, and none of them may be taken for a help
  // request.
  const std::vector<std::vector<std::string>> cases = {
      {"-c", "config.toml"},
      {"-i", "identity.json"},
      {"--unknown"},
      {"stray"},
      {"--config"},
      {"--identity"},
      {"--config", "a.toml", "--config", "b.toml"},
      {"--allow-generate-identity=false"},
      {"--", "config.toml"},
      {"--conf", "x.toml"},
  };
  for (const auto& arguments : cases) {
    const auto args = parse_args(command(arguments));
    ASSERT_FALSE(args.has_value()) << arguments.front();
    EXPECT_NE(args.error().kind, "CallForHelp");
    EXPECT_NE(args.error().message.find("Run with --help for more information."), std::string::npos)
        << args.error().message;
  }
}

TEST(ParseArgs, UnexpectedArgumentsAreListedInTheOrderGiven) {
  // Options with their values drop out of the list, "--" is listed like any other word, and the
  // wording turns singular for one argument: "first --config x.toml second --unknown" leaves
  // "first second --unknown".
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"a", "b", "c"}, "The following arguments were not expected: a b c"},
      {{"stray"}, "The following argument was not expected: stray"},
      {{"first", "--config", "x.toml", "second", "--unknown"},
       "The following arguments were not expected: first second --unknown"},
      {{"--", "x", "y"}, "The following arguments were not expected: -- x y"},
  };
  for (const auto& c : cases) {
    const auto args = parse_args(command(c.arguments));
    ASSERT_FALSE(args.has_value()) << c.message;
    EXPECT_EQ(args.error().message, c.message + "\nRun with --help for more information.");
  }
}

TEST(ParseArgs, MissingValueNamesTheOption) {
  const auto args = parse_args(command({"--config"}));
  ASSERT_FALSE(args.has_value());
  EXPECT_NE(args.error().message.find("--config"), std::string::npos) << args.error().message;
}

}  // namespace
