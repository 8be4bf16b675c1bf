/*
 * Starts the daemon as a process with various command lines and limits, and checks the fatal
 * messages and exit statuses that start-up gives before any settings are loaded or any file is
 * written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::testing::DaemonOptions;
using quillfend::testing::entry_count;
using quillfend::testing::run_daemon;
using quillfend::testing::TempDir;

// Gives false for a text shorter than the prefix, since compare then sees a shorter span that
// cannot be equal.
bool starts_with(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(Startup, MissingSettingsFileGivesTheSixLineMessage) {
  const TempDir dir;
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Fatal error: Config(\n"
            "    Load {\n"
            "        path: \"config.toml\",\n"
            "        source: configuration file \"config.toml\" not found,\n"
            "    },\n"
            ")\n");
  EXPECT_EQ(entry_count(dir.path()), 0U) << "no log file or anything else is created";
}

TEST(Startup, HelpAndVersionEndAsParserErrors) {
  const TempDir dir;
  // Help and version requests are not successes here: the parser's text goes to stderr as a Cli
  // error with status 1, and stdout stays empty.
  for (const char* request : {"--help", "-h", "--version", "-V"}) {
    const auto run = run_daemon(dir.path(), {request});
    EXPECT_EQ(run.exit_status, 1) << request;
    EXPECT_EQ(run.out, "") << request;
    // Five lines: the parser's text stays one quoted line, whatever it holds.
    EXPECT_TRUE(starts_with(run.err, "Fatal error: Cli(\n    Parse(\n        \"")) << run.err;
    EXPECT_TRUE(ends_with(run.err, "\",\n    ),\n)\n")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 5) << run.err;
  }
  // Each request is run once more on its own to look inside the text: the version string, and an
  // option that must appear on the help page.
  const auto version = run_daemon(dir.path(), {"--version"});
  EXPECT_NE(version.err.find("\"0.1.0\""), std::string::npos) << version.err;
  const auto help = run_daemon(dir.path(), {"--help"});
  EXPECT_NE(help.err.find("--allow-generate-identity"), std::string::npos) << help.err;
  EXPECT_EQ(entry_count(dir.path()), 0U);
}

TEST(Startup, PathWithBackslashAndQuoteIsEscapedInTheRendering) {
  const TempDir dir;
  // The argument is C:\daemon\"q".toml. In the rendering each backslash is doubled and each quote
  // gets a backslash, giving C:\\daemon\\\"q\".toml inside the quotes.
  const auto run = run_daemon(dir.path(), {"--config", "C:\\daemon\\\"q\".toml"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("\n        path: \"C:\\\\daemon\\\\\\\"q\\\".toml\",\n"),
            std::string::npos)
      << run.err;
}

TEST(Startup, MalformedCommandLinesEndInTheCliMessage) {
  const TempDir dir;
  // A flag with no value, a short -c that the parser does not take, a stray positional word and an
  // unknown flag; all four must end as Cli Parse errors.
  const std::vector<std::vector<std::string>> cases = {
      {"--config"}, {"-c", "config.toml"}, {"stray"}, {"--unknown"}};
  for (const auto& arguments : cases) {
    const auto run = run_daemon(dir.path(), arguments);
    EXPECT_EQ(run.exit_status, 1) << arguments.front();
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(starts_with(run.err, "Fatal error: Cli(\n    Parse(\n")) << run.err;
  }
  const auto missing_value = run_daemon(dir.path(), {"--config"});
  EXPECT_NE(missing_value.err.find("--config"), std::string::npos) << missing_value.err;
}

TEST(Startup, RuntimeThatCannotBeBuiltEndsWithStatus101) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers open descriptors of their own to check memory and report false faults when
  // none is left.
  GTEST_SKIP() << "needs a build without sanitizers";
#endif
  const TempDir dir;
  // Enough descriptors to load the program, too few for the runtime's event queues.
  DaemonOptions options;
  options.open_files_limit = 5;
  const auto run = run_daemon(dir.path(), {}, options);
  // Status 101 and the "Failed building the Runtime" line come from a different path than the
  // fatal start-up errors, so no "Fatal error" rendering appears.
  EXPECT_EQ(run.exit_status, 101) << run.err;
  EXPECT_TRUE(starts_with(run.err, "Failed building the Runtime: Os {\n")) << run.err;
  EXPECT_NE(run.err.find("Too many open files"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Fatal error"), std::string::npos);
}

}  // namespace
