#pragma once

// Starts the built daemon as a child process in a directory of the test's choosing and collects
// what it wrote and how it ended.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillfend::testing {

struct DaemonRun {
  int exit_status = -1;  // 128 + signal number when a signal ended it; -1 when it had to be killed
  std::string out;
  std::string err;
};

struct DaemonOptions {
  // Lowers RLIMIT_NOFILE in the child before it starts, to make the runtime build fail.
  std::optional<unsigned> open_files_limit;
  std::chrono::seconds time_limit{30};
};

// The daemon built beside the tests.
[[nodiscard]] std::filesystem::path daemon_binary();

// Runs the daemon with `arguments` in `working_dir` until it ends.
[[nodiscard]] DaemonRun run_daemon(const std::filesystem::path& working_dir,
                                   const std::vector<std::string>& arguments,
                                   const DaemonOptions& options = {});

}  // namespace quillfend::testing
