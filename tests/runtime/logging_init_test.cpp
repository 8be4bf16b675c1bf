/*
 * Tests the runtime's logging set-up. ensure_logs_dir creates a directory path, and init_logging
 * opens a dated log file inside it and installs a process-wide pipeline. Their failures render
 * both as a message and as a debug node tree. Installation happens once per process, so
 * InstalledLogging runs it in death-test children. Each child sets NO_COLOR and QUILLFEND_LOG,
 * redirects standard output, logs a fixed script and exits. The parent then reads the console
 * capture and the single log file.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/nostrclient/log.hpp"
#include "runtime/src/logging.hpp"
#include "tests/runtime/log_test_support.hpp"

namespace quillfend::runtime {
namespace {

namespace fs = std::filesystem;
using logtest::read_file;
using logtest::read_lines;
using logtest::TempDir;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

TEST(EnsureLogsDir, CreatesMissingParents) {
  TempDir dir;
  const fs::path logs = dir.path() / "a" / "b" / "logs";
  // The missing parents a and b are created along with logs itself.
  ASSERT_TRUE(ensure_logs_dir(logs.string()).has_value());
  EXPECT_TRUE(fs::is_directory(logs));
}

TEST(EnsureLogsDir, AcceptsAnyExistingEntry) {
  TempDir dir;
  const fs::path plain = dir.path() / "plain";
  { std::ofstream(plain) << "x"; }
  // Only existence is checked: a regular file passes here, and the failure shows up later when
  // init_logging tries to open a file inside it.
  EXPECT_TRUE(ensure_logs_dir(plain.string()).has_value());
  EXPECT_TRUE(ensure_logs_dir(dir.path().string()).has_value());
}

TEST(EnsureLogsDir, FailureCarriesThePathAndTheSystemError) {
  TempDir dir;
  { std::ofstream(dir.path() / "plain") << "x"; }
  const std::string logs = (dir.path() / "plain" / "logs").string();
  // plain is a regular file, so creating plain/logs fails with the operating system's
  // not-a-directory error.
  const auto made = ensure_logs_dir(logs);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().message(),
            "failed to create logs directory at " + logs + ": Not a directory");
  // The debug node names the variant, the path, and the OS error with its numeric code, its kind
  // and its message.
  EXPECT_EQ(quillkit::debugrender::render(made.error().debug_node()),
            "CreateLogsDir {\n"
            "    path: \"" +
                logs +
                "\",\n"
                "    source: Os {\n"
                "        code: 20,\n"
                "        kind: NotADirectory,\n"
                "        message: \"Not a directory\",\n"
                "    },\n"
                "}");
}

// Also the path a daemon takes when logs_dir names a regular file: the directory check passes
// and the day's file cannot be opened. Nothing is installed, so this runs in the test process.
TEST(InitLogging, DaysFileThatCannotBeOpenedFailsWithInit) {
  TempDir dir;
  const fs::path plain = dir.path() / "plain";
  { std::ofstream(plain) << "x"; }
  const auto done = init_logging(plain.string());
  ASSERT_FALSE(done.has_value());
  // The ten-character suffix is the day, written in digits and dashes.
  EXPECT_THAT(
      done.error().message(),
      MatchesRegex("failed to initialize logging subscriber: failed to open log file " +
                   plain.string() + "/quillfen-runtime\\.log\\.[0-9-]{10}: Not a directory"));
  EXPECT_THAT(quillkit::debugrender::render(done.error().debug_node()),
              MatchesRegex("Init\\(\n"
                           "    OpenLogFile \\{\n"
                           "        path: \"[^\"]*/plain/quillfen-runtime\\.log\\.[0-9-]{10}\",\n"
                           "        source: Os \\{\n"
                           "            code: 20,\n"
                           "            kind: NotADirectory,\n"
                           "            message: \"Not a directory\",\n"
                           "        \\},\n"
                           "    \\},\n"
                           "\\)"));
}

TEST(LoggingError, AlreadyInstalledTextAndRendering) {
  // init wraps a set-up error: its message prefixes the inner one, and its node nests the inner
  // node inside Init(...).
  const auto error = LoggingError::init(LogSetupError::already_installed());
  EXPECT_EQ(error.message(),
            "failed to initialize logging subscriber: a logging pipeline is installed already");
  EXPECT_EQ(quillkit::debugrender::render(error.debug_node()), "Init(\n    AlreadyInstalled,\n)");
}

// The process-wide set-up runs in a forked child (a death test in the default "fast" style,
// which shares this fixture's paths), since it installs once per process. The child logs like
// the daemon does, then ends through exit() right after its last line, which must still reach
// the file.
class InstalledLogging : public ::testing::Test {
 protected:
  // Enough that the writer is still busy when the child exits.
  static constexpr int kBurst = 20'000;

  enum class Console { File, ClosedPipe };

  // Never returns: each path ends in _Exit or exit, as a death-test child must.
  [[noreturn]] void run_child(const char* no_color, const char* filter,
                              Console console = Console::File) {
    // A null pointer removes the variable, so the child does not inherit the test runner's
    // setting.
    no_color ? ::setenv("NO_COLOR", no_color, 1) : ::unsetenv("NO_COLOR");
    filter ? ::setenv("QUILLFEND_LOG", filter, 1) : ::unsetenv("QUILLFEND_LOG");
    // Standard output goes to console_path, which the parent reads after the child ends.
    if (console == Console::File) {
      ::dup2(::open(console_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
    } else {
      int ends[2];
      // Exit code 4 marks a failed pipe(), so the failure cannot pass as the clean exit with code
      // 0.
      if (::pipe(ends) != 0) std::_Exit(4);
      ::close(ends[0]);  // no reader: every write fails, and would raise SIGPIPE
      ::dup2(ends[1], STDOUT_FILENO);
    }

    if (auto done = init_logging(logs_dir().string()); !done) {
      // Any set-up failure shows on stderr and ends with code 3, which fails the ExitedWithCode(0)
      // checks.
      std::fprintf(stderr, "%s\n", done.error().message().c_str());
      std::_Exit(3);
    }
    log_info("quillfend", "Starting quillfend");
    // Dropped under the default info level; only a filter that enables debug for quillfend lets it
    // through, adding one line.
    log_debug("quillfend", "only with a debug filter");
    log_warn("quillfend::identity", "No identity file found at {}; generated new secret (tag={})",
             "identity.json", "3f1c2a4e-0b7d-4c1e-9a55-0e6f7d8c9b10");
    // The Nostr client library's records, through the sink that init_logging installs.
    namespace nostr_log = quillkit::nostrclient::log;
    // The lambda builds the message lazily. The message holds a newline, which the output escapes
    // as backslash-n so that the record stays on one line.
    nostr_log::debug(nostr_log::kRelayTarget,
                     [] { return std::string("connected to ws://r/\nx"); });
    // None of the filters used here enables trace, so this record is never counted.
    nostr_log::trace(nostr_log::kRelayTarget, [] { return std::string("only with trace"); });
    for (int i = 0; i < kBurst; ++i)
      log_info("quillfend", "burst {}", i);
    log_info("quillfend", "Shutting down\xe2\x80\xa6");

    // A second install must fail; its message goes to stderr, where EXPECT_EXIT matches it.
    const auto again = init_logging(logs_dir().string());
    std::fprintf(stderr, "%s\n", again ? "installed twice" : again.error().message().c_str());
    // Unlike the _Exit calls above, exit runs atexit handlers and static destructors.
    std::exit(0);
  }

  // Placed under a directory that does not exist, so init_logging must create the parents itself.
  fs::path logs_dir() const { return dir_.path() / "missing" / "logs"; }
  fs::path console_path() const { return dir_.path() / "stdout"; }
  // Keeps the last entry iterated, so the result is meaningful only when the directory holds
  // exactly one file; with none it returns an empty path.
  fs::path only_log_file() const {
    fs::path found;
    for (const auto& entry : fs::directory_iterator(logs_dir()))
      found = entry.path();
    return found;
  }

  TempDir dir_;
};

TEST_F(InstalledLogging, BothOutputsGetEveryLineUpToTheLast) {
  EXPECT_EXIT(run_child("1", nullptr), ::testing::ExitedWithCode(0),
              "failed to initialize logging subscriber: a logging pipeline is installed already");

  const auto console = read_lines(console_path());
  // Start, warning and shutdown lines plus the burst give kBurst + 3; the debug and trace records
  // are filtered out.
  ASSERT_THAT(console, SizeIs(kBurst + 3));
  const std::string stamp = logtest::kTimeStampPattern;
  // The level is right-aligned in five columns, hence two spaces before INFO and one before DEBUG.
  EXPECT_THAT(console.front(), MatchesRegex(stamp + "  INFO Starting quillfend"));
  EXPECT_THAT(console[1], MatchesRegex(stamp + "  WARN No identity file found at identity.json; "
                                               "generated new secret \\(tag=3f1c2a4e-0b7d-4c1e-"
                                               "9a55-0e6f7d8c9b10\\)"));
  EXPECT_THAT(console.back(), EndsWith("  INFO Shutting down\xe2\x80\xa6"));

  EXPECT_THAT(only_log_file().filename().string(),
              MatchesRegex("quillfen-runtime\\.log\\.[0-9]{4}-[0-9]{2}-[0-9]{2}"));
  // Without colour, the file and the console receive the same bytes.
  EXPECT_EQ(read_file(only_log_file()), read_file(console_path()));
}

TEST_F(InstalledLogging, ColourOnTheConsoleFilterFromTheEnvironment) {
  // An empty NO_COLOR turns colour on. The bad directive "loud" makes the whole QUILLFEND_LOG
  // value ignored, so its quillfend=debug part does not apply either.
  EXPECT_EXIT(run_child("", "quillfend=debug,loud"), ::testing::ExitedWithCode(0),
              "ignoring QUILLFEND_LOG: invalid log filter directive \"loud\": not a level");
  const auto console = read_lines(console_path());
  ASSERT_THAT(console, SizeIs(kBurst + 3));  // the invalid directive leaves "info": no debug line
  // On the console, the time stamp is dimmed and the level is coloured, each followed by a reset
  // sequence.
  EXPECT_THAT(console.front(), MatchesRegex("\x1b\\[2m.*\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m "
                                            "Starting quillfend"));
  const auto file = read_lines(only_log_file());
  ASSERT_THAT(file, SizeIs(kBurst + 3));
  // The file stays plain text even when the console is coloured.
  EXPECT_THAT(file.front(),
              MatchesRegex(std::string(logtest::kTimeStampPattern) + "  INFO Starting quillfend"));
}

// Losing standard output costs the console its lines, not the process its life or the file
// its lines; the failure is reported once.
TEST_F(InstalledLogging, ClosedStandardOutputIsReportedAndTheFileGoesOn) {
  // The pattern is anchored at the start, so the broken-pipe report must be the first stderr line
  // and must come before the second-install message.
  EXPECT_EXIT(run_child("1", nullptr, Console::ClosedPipe), ::testing::ExitedWithCode(0),
              "^failed to write a log line to standard output: Broken pipe\n"
              "failed to initialize logging subscriber");
  const auto file = read_lines(only_log_file());
  ASSERT_THAT(file, SizeIs(kBurst + 3));
  EXPECT_THAT(file.back(), EndsWith("  INFO Shutting down\xe2\x80\xa6"));
}

TEST_F(InstalledLogging, DebugFilterLetsTheDebugLineThrough) {
  // The empty pattern accepts any stderr output.
  EXPECT_EXIT(run_child("1", "quillfend=debug"), ::testing::ExitedWithCode(0), "");
  // One line more than the default, because the debug line now passes.
  EXPECT_THAT(read_lines(only_log_file()), SizeIs(kBurst + 4));
}

// The library's records pass the same filter under their own target, escaped like every line.
TEST_F(InstalledLogging, LibraryRecordsFollowTheFilterUnderTheirTarget) {
  // Info applies everywhere, with debug only for the library's relay target, so its debug record
  // appears but its trace record does not.
  EXPECT_EXIT(run_child("1", "info,quillkit_nostrclient::relay=debug"),
              ::testing::ExitedWithCode(0), "");
  const auto file = read_lines(only_log_file());
  ASSERT_THAT(file, SizeIs(kBurst + 4));
  // The third line comes after the start and warning lines. The doubled backslashes match a
  // literal backslash followed by n.
  EXPECT_THAT(file[2], MatchesRegex(std::string(logtest::kTimeStampPattern) +
                                    " DEBUG connected to ws://r/\\\\nx"));
}

}  // namespace
}  // namespace quillfend::runtime
