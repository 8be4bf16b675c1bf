#include "tests/process/daemon_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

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
  if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno("pipe2");
  return {fds[0], fds[1]};
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const char* working_dir, const std::vector<char*>& argv,
                             const DaemonOptions& options, const Pipe& out, const Pipe& err) {
  if (::chdir(working_dir) != 0) ::_exit(126);
  if (::dup2(out.write_end, STDOUT_FILENO) < 0 || ::dup2(err.write_end, STDERR_FILENO) < 0) {
    ::_exit(126);
  }
  const int null_in = ::open("/dev/null", O_RDONLY);
  if (null_in >= 0) ::dup2(null_in, STDIN_FILENO);
  if (options.open_files_limit) {
    const rlimit limit{*options.open_files_limit, *options.open_files_limit};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
  }
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// Reads both pipes to their end, or until the deadline passes.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err,
           std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open_count = 2;
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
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
  return true;
}

}  // namespace

std::filesystem::path daemon_binary() {
  return std::filesystem::path(QUILLFEND_BINARY_DIR) / "quillfend" / "quillfend";
}

DaemonRun run_daemon(const std::filesystem::path& working_dir,
                     const std::vector<std::string>& arguments, const DaemonOptions& options) {
  const std::string binary = daemon_binary().string();
  std::vector<std::string> owned{binary};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : owned)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  const Pipe out = make_pipe();
  const Pipe err = make_pipe();
  const pid_t pid = ::fork();
  if (pid < 0) throw_errno("fork");
  if (pid == 0) exec_child(working_dir.c_str(), argv, options, out, err);
  ::close(out.write_end);
  ::close(err.write_end);

  DaemonRun run;
  const bool finished = drain(out.read_end, err.read_end, run.out, run.err,
                              std::chrono::steady_clock::now() + options.time_limit);
  ::close(out.read_end);
  ::close(err.read_end);
  if (!finished) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw_errno("waitpid");
  }
  if (!finished) {
    run.exit_status = -1;
  } else if (WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.exit_status = 128 + WTERMSIG(status);
  }
  return run;
}

}  // namespace quillfend::testing
