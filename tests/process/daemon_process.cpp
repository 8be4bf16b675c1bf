/*
 * Runs the daemon binary as a child process and gathers its standard output and standard error.
 * spawn prepares argv and the environment before forking, points the child's output at two pipes
 * and execs; drain polls the read ends until both end, a condition on standard output holds, or a
 * deadline passes; reap waits for the child and turns its status into a number. run_daemon does
 * all of this in one call, while RunningDaemon keeps the pid and read ends between calls, and
 * finish sets pid_ to -1 once the child is reaped so the destructor does not kill it again.
 */
#include "tests/process/daemon_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "tests/support/free_port.hpp"

namespace quillfend::testing {

namespace {

[[noreturn]] void throw_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the daemon: after exec the child holds the write
  // ends only as its descriptors 1 and 2, which dup2 leaves without the flag, so the read ends see
  // end of file once the child exits.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  return {fds[0], fds[1]};
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const char* working_dir, const std::vector<char*>& argv, char** envp,
                             const DaemonOptions& options, const Pipe& out, const Pipe& err) {
  // Status 126 marks a failure before exec, 127 an execve that returned.
  if (::chdir(working_dir) != 0) ::_exit(126);
  if (::dup2(out.write_end, STDOUT_FILENO) < 0 || ::dup2(err.write_end, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  const int null_in = ::open("/dev/null", O_RDONLY);
  // If /dev/null cannot be opened, standard input stays as inherited.
  if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
  if (options.open_files_limit) {
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  ::execve(argv[0], argv.data(), envp);
  ::_exit(127);
}

enum class Drained { Ended, Done, TimedOut };

// Reads both pipes until both have ended, `done(out)` holds, or the deadline passes.
template <class Done>
Drained drain(int out_fd, int err_fd, std::string& out, std::string& err,
              std::chrono::steady_clock::time_point deadline, Done done) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    // Checked before each poll, so text gathered by an earlier call already counts.
    if (done(out)) return Drained::Done;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remaining time is truncated to whole milliseconds, and anything under one counts as
    // expired.
    if (left.count() <= 0) return Drained::TimedOut;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw_errno("poll");
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return done(out) ? Drained::Done : Drained::Ended;
}

bool drain_to_end(int out_fd, int err_fd, std::string& out, std::string& err,
                  std::chrono::steady_clock::time_point deadline) {
  return drain(out_fd, err_fd, out, err, deadline, [](const std::string&) { return false; }) ==
         Drained::Ended;
}

// The test's own environment with `extra` set over it.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  auto overridden = [&](std::string_view entry) {
    // The name keeps its '=', so "PATH=" does not match an entry for "PATHEXT"; an entry without
    // '=' yields an empty name, which every string starts with, so it is dropped whenever extra
    // has any entry.
    const auto name = entry.substr(0, entry.find('=') + 1);
    return std::any_of(extra.begin(), extra.end(),
                       [&](const std::string& e) { return e.starts_with(name); });
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) entries.emplace_back(*entry);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

struct Spawned {
  pid_t pid;
  int out_fd;
  int err_fd;
};

Spawned spawn(const std::filesystem::path& working_dir, const std::vector<std::string>& arguments,
              const DaemonOptions& options) {
  std::vector<std::string> owned{options.binary.value_or(daemon_binary()).string()};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  // The pointers in argv point into owned, which lives in this frame until after the fork.
  std::vector<char*> argv;
  for (auto& argument : owned)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  // Built before the fork: the child may only make async-signal-safe calls.
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> envp;
  for (auto& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  const Pipe out = make_pipe();
  const Pipe err = make_pipe();
  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) exec_child(working_dir.c_str(), argv, envp.data(), options, out, err);
  ::close(out.write_end);
  ::close(err.write_end);
  // The parent's write ends were closed just above, so the read ends reach end of file once the
  // child's copies close.
  return {pid, out.read_end, err.read_end};
}

int reap(pid_t pid, bool finished) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  // A child killed for overrunning is reported as -1 rather than 128 + 9; otherwise an exit code
  // comes back as is and a signal as 128 plus its number, 143 for SIGTERM.
  if (!finished) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::vector<std::string> message_lines(const std::string& out) {
  // time stamp, level in five characters, message
  static const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z +(\w+) (.*))");
  std::vector<std::string> messages;
  // The console may be coloured: the escapes go before the line is matched.
  const std::string plain = std::regex_replace(out, std::regex("\x1b\\[[0-9;]*m"), "");
  std::istringstream in(plain);
  for (std::string text; std::getline(in, text);) {
    std::smatch match;
    if (std::regex_match(text, match, line))
      messages.push_back(match[1].str() + " " + match[2].str());
  }
  return messages;
}

std::filesystem::path daemon_binary() {
  return std::filesystem::path(QUILLFEND_BINARY_DIR) / "quillfend" / "quillfend";
}

DaemonRun run_daemon(const std::filesystem::path& working_dir,
                     const std::vector<std::string>& arguments, const DaemonOptions& options) {
  const Spawned child = spawn(working_dir, arguments, options);
  DaemonRun run;
  const bool finished = drain_to_end(child.out_fd, child.err_fd, run.out, run.err,
                                     std::chrono::steady_clock::now() + options.time_limit);
  ::close(child.out_fd);
  ::close(child.err_fd);
  // Pipes still open at the deadline mean the daemon is killed, and reap then reports -1.
  if (!finished) ::kill(child.pid, SIGKILL);
  run.exit_status = reap(child.pid, finished);
  return run;
}

RunningDaemon::RunningDaemon(const std::filesystem::path& working_dir,
                             const std::vector<std::string>& arguments,
                             const DaemonOptions& options) {
  const Spawned child = spawn(working_dir, arguments, options);
  pid_ = child.pid;
  out_fd_ = child.out_fd;
  err_fd_ = child.err_fd;
}

RunningDaemon::~RunningDaemon() {
  // pid_ is -1 once finish has reaped the child.
  if (pid_ < 0) return;
  ::kill(pid_, SIGKILL);
  // finish still drains what is left and reaps the killed child, so no zombie remains.
  finish();
}

bool RunningDaemon::wait_for_output(std::string_view text, std::chrono::milliseconds timeout) {
  // Output gathers in run_ across calls, so finish returns everything written since the start;
  // false covers both a timeout and both pipes ending.
  return drain(out_fd_, err_fd_, run_.out, run_.err, std::chrono::steady_clock::now() + timeout,
               [text](const std::string& out) { return out.find(text) != std::string::npos; }) ==
         Drained::Done;
}

bool RunningDaemon::wait_until_catching(int signal, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const std::string status_path = "/proc/" + std::to_string(pid_) + "/status";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status(status_path);
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigCgt:")) continue;
      // SigCgt is a hexadecimal mask with bit signal - 1 set for each caught signal: SIGINT, 2, is
      // bit 1, value 0x2.
      const auto caught = std::stoull(line.substr(7), nullptr, 16);
      if ((caught >> (signal - 1)) & 1U) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void RunningDaemon::send_signal(int signal) const {
  ::kill(pid_, signal);
}

DaemonRun RunningDaemon::finish(std::chrono::seconds time_limit) {
  const bool finished = drain_to_end(out_fd_, err_fd_, run_.out, run_.err,
                                     std::chrono::steady_clock::now() + time_limit);
  ::close(out_fd_);
  ::close(err_fd_);
  if (!finished) ::kill(pid_, SIGKILL);
  run_.exit_status = reap(pid_, finished);
  pid_ = -1;
  return run_;
}

std::uint16_t start_on_free_port(std::optional<RunningDaemon>& daemon,
                                 const std::function<void(std::uint16_t)>& configure,
                                 const std::filesystem::path& working_dir,
                                 const std::vector<std::string>& arguments,
                                 const DaemonOptions& options) {
  return on_free_port([&](std::uint16_t port) {
    configure(port);
    // emplace destroys any daemon from an earlier try first, and its destructor kills it.
    daemon.emplace(working_dir, arguments, options);
    // A daemon whose bind failed has ended, so its standard error is complete.
    if (daemon->wait_for_output("JSON-RPC listening on") ||
        daemon->err().find("kind: AddrInUse") == std::string::npos) {
      return PortTry::Done;
    }
    // Only a start that did not announce listening and reported AddrInUse is tried again; every
    // other outcome, other failures included, ends the search.
    return PortTry::Taken;
  });
}

}  // namespace quillfend::testing
