#pragma once

// Starts the built daemon as a child process in a directory of the test's choosing and collects
// what it wrote and how it ended.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  // "NAME=value" entries set in the child's environment, over what it inherits.
  std::vector<std::string> environment;
  // Another build of the daemon (an installed tree) in place of the one built beside the tests.
  std::optional<std::filesystem::path> binary;
};

// The daemon built beside the tests.
[[nodiscard]] std::filesystem::path daemon_binary();

// A daemon that keeps running while the test talks to it, killed if the test leaves it running.
class RunningDaemon {
 public:
  RunningDaemon(const std::filesystem::path& working_dir, const std::vector<std::string>& arguments,
                const DaemonOptions& options = {});
  RunningDaemon(const RunningDaemon&) = delete;
  RunningDaemon& operator=(const RunningDaemon&) = delete;
  ~RunningDaemon();

  // Reads standard output and standard error until standard output holds `text`; false when the
  // time passed or the daemon ended first.
  bool wait_for_output(std::string_view text,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until the daemon has a handler of its own for `signal` (its SigCgt in /proc): the daemon
  // installs its Ctrl+C handler only after it announces that it listens.
  bool wait_until_catching(int signal,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void send_signal(int signal) const;
  // Waits for the end, reading the rest of both outputs; killed after `time_limit`.
  DaemonRun finish(std::chrono::seconds time_limit = std::chrono::seconds(10));

  [[nodiscard]] const std::string& out() const { return run_.out; }
  [[nodiscard]] const std::string& err() const { return run_.err; }
  [[nodiscard]] int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  DaemonRun run_;
};

// Starts the daemon in `daemon` on a port of its own and returns the port: `configure(port)`
// writes the settings for it, and a start that ends because another program took the port since
// it was chosen is made again on a fresh one. The daemon is left as its last start left it.
std::uint16_t start_on_free_port(std::optional<RunningDaemon>& daemon,
                                 const std::function<void(std::uint16_t)>& configure,
                                 const std::filesystem::path& working_dir,
                                 const std::vector<std::string>& arguments,
                                 const DaemonOptions& options = {});

// The log lines of an output as "LEVEL message", colour escapes taken out.
[[nodiscard]] std::vector<std::string> message_lines(const std::string& out);

// Runs the daemon with `arguments` in `working_dir` until it ends.
[[nodiscard]] DaemonRun run_daemon(const std::filesystem::path& working_dir,
                                   const std::vector<std::string>& arguments,
                                   const DaemonOptions& options = {});

}  // namespace quillfend::testing
