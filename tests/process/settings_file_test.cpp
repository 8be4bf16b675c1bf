/*
 * Runs the daemon as a separate process in a fresh temporary directory holding a written settings
 * file, and checks how loading ends. Either it gets far enough to announce its start and create
 * the logs directory, or it exits with status 1 and stderr holds the rendered Config error. Each
 * test makes its own TempDir, and run_daemon starts the process there, so relative names such as
 * config.toml resolve inside it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::testing::entry_count;
using quillfend::testing::run_daemon;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

constexpr const char* kStarting = "Starting quillfend";

// Builds the exact stderr text for a load failure: the Config record over six lines, with the path
// quoted and the loader's message left unquoted, plus a trailing newline. For path "a.toml" and
// source "x", the source line reads `        source: x,`.
std::string config_error(std::string_view path, std::string_view source) {
  return "Fatal error: Config(\n    Load {\n        path: \"" + std::string(path) +
         "\",\n        source: " + std::string(source) + ",\n    },\n)\n";
}

// Loading went through when logging was set up in the configured directory and the start was
// announced; whatever start-up does afterwards is not this test's concern.
void expect_loaded(const TempDir& dir, const quillfend::testing::DaemonRun& run) {
  EXPECT_NE(run.out.find(kStarting), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Fatal error: Config("), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "logs"));
}

// No --config is passed, yet config.toml.json is picked up: a candidate name with an extra
// extension is read in the format of its last extension, here JSON.
TEST(SettingsFile, CandidateWithAnAddedExtensionIsLoadedInItsFormat) {
  const TempDir dir;
  write_file(dir / "config.toml.json",
             R"({"metadata": {}, "config": {"logs_dir": "logs", "rpc_addr": "127.0.0.1:1",
                "relays": []}})");
  expect_loaded(dir, run_daemon(dir.path(), {}));
}

TEST(SettingsFile, ExtensionsOutsideTheTableAreRefusedWithTheAbsolutePath) {
  // The content is valid TOML in every case, so only the name decides. The check is case-sensitive
  // (config.TOML fails), and a name with no extension fails too.
  for (const char* name : {"config.TOML", "daemon.conf", "noextension"}) {
    const TempDir dir;
    write_file(dir / name,
               "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"x\"\nrelays = []\n");
    // The message names the file by its resolved absolute path, so symlinks in the temp path are
    // resolved here, while the path field keeps the name as given.
    const auto absolute = (std::filesystem::canonical(dir.path()) / name).string();
    const auto run = run_daemon(dir.path(), {"--config", name});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, config_error(name, "configuration file \"" + absolute +
                                              "\" is not of a registered file format"));
  }
}

TEST(SettingsFile, EmptyTomlFileMissesMetadataFirst) {
  const TempDir dir;
  write_file(dir / "config.toml", "");
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, config_error("config.toml", "missing field `metadata`"));
  EXPECT_EQ(run.out.find(kStarting), std::string::npos);
}

TEST(SettingsFile, IntegerAddressIsTakenAsItsText) {
  const TempDir dir;
  write_file(dir / "config.toml",
             "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = 8080\nrelays = []\n");
  expect_loaded(dir, run_daemon(dir.path(), {}));
}

TEST(SettingsFile, RelaysGivenAsOneTextIsATypeError) {
  const TempDir dir;
  write_file(dir / "config.toml",
             "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"127.0.0.1:1\"\n"
             "relays = \"wss://relay.example.com\"\n");
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err.rfind("Fatal error: Config(\n", 0), 0U) << run.err;
  EXPECT_NE(run.err.find("invalid type: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("expected a sequence"), std::string::npos) << run.err;
}

TEST(SettingsFile, HostileFilesEndInTheConfigMessage) {
  struct Case {
    const char* name;
    std::string content;
  };
  // Every case must end in a Config error with status 1 rather than a crash or hang: bytes that
  // are not valid UTF-8, 100000 unclosed brackets in four formats, a mebibyte of '=' for INI, and
  // config given as an array.
  const Case cases[] = {
      {"config.toml", "[metadata]\nname = \"\xff\xfe\"\n"},
      {"config.toml", "a = " + std::string(100000, '[')},
      {"config.json", std::string(100000, '[')},
      {"config.yaml", std::string(100000, '[')},
      {"config.json5", "{" + std::string(100000, '[')},
      {"config.ini", std::string(1 << 20, '=')},
      {"config.json", "{\"metadata\": {}, \"config\": [\"logs\"]}"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    write_file(dir / c.name, c.content);
    const auto run = run_daemon(dir.path(), {"--config", c.name});
    EXPECT_EQ(run.exit_status, 1) << c.name << ": " << c.content.substr(0, 40);
    EXPECT_EQ(run.err.rfind("Fatal error: Config(\n", 0), 0U) << run.err.substr(0, 400);
  }
}

// A directory with the settings file's name counts as not found, and this message quotes the name
// as given rather than an absolute path.
TEST(SettingsFile, DirectoryAtThePathIsNotAFile) {
  const TempDir dir;
  std::filesystem::create_directory(dir.path() / "config.toml");
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, config_error("config.toml", "configuration file \"config.toml\" not found"));
}

// logs_dir runs through an ordinary file, so the directory cannot be made. The error is
// CreateLogsDir rather than Config, and it comes before the start announcement.
TEST(SettingsFile, LogsDirThatCannotBeCreatedEndsInTheLoggingError) {
  const TempDir dir;
  write_file(dir / "blocker", "a file where a directory would have to be");
  write_file(dir / "config.toml",
             "[metadata]\n[config]\nlogs_dir = \"blocker/logs\"\nrpc_addr = \"127.0.0.1:1\"\n"
             "relays = []\n");
  const auto run = run_daemon(dir.path(), {});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err.rfind("Fatal error: CreateLogsDir {\n", 0), 0U) << run.err;
  EXPECT_EQ(run.out.find(kStarting), std::string::npos);
}

}  // namespace
