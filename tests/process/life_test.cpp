// The daemon's own life as an operator meets it: how it stops, what its log file keeps, how it
// treats its identity file, and what its log says about the relays.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/process/daemon_process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::testing::DaemonOptions;
using quillfend::testing::message_lines;
using quillfend::testing::read_file;
using quillfend::testing::run_daemon;
using quillfend::testing::RunningDaemon;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;

void write_config(const TempDir& dir, std::string_view rpc_addr, std::string_view relays = "",
                  std::string_view metadata = "") {
  write_file(dir / "config.toml", "[metadata]\n" + std::string(metadata) +
                                      "[config]\nlogs_dir = \"logs\"\nrpc_addr = \"" +
                                      std::string(rpc_addr) + "\"\nrelays = [" +
                                      std::string(relays) + "]\n");
}

// Every log file of the directory, one after the other.
std::string log_files(const std::filesystem::path& logs) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(logs))
    text += read_file(entry.path());
  return text;
}

TEST(Life, CtrlCAndSigtermStopTheSameWay) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const TempDir dir;
    write_config(dir, "127.0.0.1:0");
    RunningDaemon daemon(dir.path(), {"--allow-generate-identity"});
    // No wait for the handler: a supervisor acts on the line itself.
    ASSERT_TRUE(daemon.wait_for_output("JSON-RPC listening on 127.0.0.1:0\n")) << daemon.out();
    daemon.send_signal(signal);
    const auto run = daemon.finish();
    EXPECT_EQ(run.exit_status, 0) << signal;
    EXPECT_EQ(run.err, "") << signal;
    const auto lines = message_lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[lines.size() - 2], "INFO Shutdown signal received, terminating...") << signal;
    EXPECT_EQ(lines.back(), "INFO Shutting down\u2026") << signal;
    EXPECT_NE(log_files(dir / "logs").find("Shutting down\u2026"), std::string::npos) << signal;
  }
}

TEST(Life, FatalStartKeepsItsLogLinesInTheFile) {
  const TempDir dir;
  write_config(dir, "localhost:8080");
  const auto run = run_daemon(dir.path(), {"--allow-generate-identity"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "Fatal error: AddrParseError(\n    Socket,\n)\n");
  const std::string file = log_files(dir / "logs");
  EXPECT_NE(file.find(" INFO Starting quillfend\n"), std::string::npos) << file;
  EXPECT_NE(file.find(" WARN No identity file found at identity.json"), std::string::npos) << file;
}

}  // namespace
