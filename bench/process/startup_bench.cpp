// From exec to exit of the daemon started on a typical settings file: the cost of start-up up to
// the end of settings loading, as a user starting it sees it.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

// Declared so that spawned daemons inherit this process's environment.
extern char** environ;

namespace {

constexpr const char* kTypicalSettings = R"([metadata]
name = "quillfend"
display_name = "Quillfend"
about = "A Nostr identity served over JSON-RPC"
website = "https://example.com"
picture = "https://example.com/avatar.png"
nip05 = "daemon@example.com"

[config]
logs_dir = "logs"
rpc_addr = "127.0.0.1:8080"
relays = ["wss://relay.example.com", "wss://nos.example.org", "wss://relay.example.net"]
)";

// A connection to the TCP port that process `pid` listens on, found in /proc; -1 when none.
int connect_to_listener(pid_t pid) {
  // Each fd link to a socket reads "socket:[N]", and substr(8, size - 9) keeps N: "socket:[4242]"
  // is 13 long, so substr(8, 4) gives "4242".
  std::set<std::string> inodes;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
    const auto target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  // The first line of the table holds column headings.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    // Matching the inode limits the match to sockets this process holds open.
    if (st != "0A" || inodes.count(inode) == 0) continue;  // 0A: listening
    // The local address is hex "ADDR:PORT", so "0100007F:1F90" gives port 0x1F90, which is 8080.
    const auto port =
        static_cast<std::uint16_t>(std::stoul(local.substr(local.find(':') + 1), nullptr, 16));
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Always connects to loopback, whatever address the listener was bound to.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      return socket;
    }
    ::close(socket);
  }
  // The result is -1 when no listening socket of the process accepted a connection.
  return -1;
}

// The daemon started in `dir` with `argv`, read up to its "JSON-RPC listening on" line; its
// standard output stays open in `out`. Nothing when it could not be started.
struct Listening {
  // The child's id, which the caller must reap.
  pid_t pid;
  // The read end of the pipe on the child's standard output, which the caller must close.
  int out;
};
std::optional<Listening> start_until_listening(const std::filesystem::path& dir, char** argv) {
  int out[2];
  if (::pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string seen;
  char buffer[4096];
  // The marker can span two reads, so the whole output so far is searched each time.
  while (seen.find("JSON-RPC listening on") == std::string::npos) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    // On end of output or a read error, the loop stops and the child is still returned, whether or
    // not the line was seen.
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return Listening{pid, out[0]};
}

void BM_StartToExit(benchmark::State& state) {
  // mkdtemp replaces the XXXXXX in place, so pattern then names the directory.
  char pattern[] = "/tmp/quillfend-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::string config = (dir / "config.toml").string();
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the first spawn.
  std::ofstream(config) << kTypicalSettings;

  // Built once and reused for every spawn: run in the new directory, with both outputs discarded.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // QUILLFEND_DAEMON is a path macro. Its copies give argv the mutable char buffers that
  // posix_spawn requires.
  std::string binary = QUILLFEND_DAEMON;
  std::string config_option = "--config";
  std::string config_path = config;
  char* argv[] = {binary.data(), config_option.data(), config_path.data(), nullptr};

  int last_status = 0;
  // Each iteration times one whole run of the daemon, from spawn to reaping its exit.
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the daemon ended by a signal rather than an exit.
    last_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Only the last run's status is reported, so a daemon that failed on the settings shows up
  // beside the timing.
  state.counters["exit_status"] = last_status;
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartToExit)->Unit(benchmark::kMillisecond)->UseRealTime();

// From exec to the "JSON-RPC listening on" line: identity loaded, client built, server bound.
void BM_StartToListening(benchmark::State& state) {
  char pattern[] = "/tmp/quillfend-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  // Port 0 lets the kernel choose a free port, so consecutive runs never collide on a port still
  // in use.
  std::ofstream(dir / "config.toml") << "[metadata]\nname = \"quillfend\"\n[config]\n"
                                        "logs_dir = \"logs\"\nrpc_addr = \"127.0.0.1:0\"\n"
                                        "relays = []\n";
  std::ofstream(dir / "identity.json")
      << R"({"key":"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"})";
  std::string binary = QUILLFEND_DAEMON;
  char* argv[] = {binary.data(), nullptr};

  // Timed from spawn to the listening line. The kill and the reap are left out by pausing.
  for (auto _ : state) {
    const auto daemon = start_until_listening(dir, argv);
    if (!daemon) {
      state.SkipWithError("the daemon did not start");
      break;
    }
    state.PauseTiming();
    ::kill(daemon->pid, SIGKILL);
    ::waitpid(daemon->pid, nullptr, 0);
    ::close(daemon->out);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartToListening)->Unit(benchmark::kMillisecond)->UseRealTime();

// The daemon measured: the one built beside this program, or another build (its parent
// commit's, say) named by QUILLFEND_BENCH_DAEMON.
std::string daemon_binary() {
  // An unset or empty variable falls back to the build beside this program.
  const char* other = std::getenv("QUILLFEND_BENCH_DAEMON");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(QUILLFEND_DAEMON);
}

// From SIGTERM to exit of a listening daemon that serves no call: with argument 1, with an idle
// connection open, which the stop closes at once rather than waiting for it.
void BM_IdleStop(benchmark::State& state) {
  char pattern[] = "/tmp/quillfend-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "config.toml") << "[metadata]\n[config]\nlogs_dir = \"logs\"\n"
                                        "rpc_addr = \"127.0.0.1:0\"\nrelays = []\n";
  std::ofstream(dir / "identity.json")
      << R"({"key":"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"})";
  std::string binary = daemon_binary();
  char* argv[] = {binary.data(), nullptr};

  int last_status = 0;
  // The start and the optional connection are untimed. Only the span from SIGTERM to the reaped
  // exit is measured.
  for (auto _ : state) {
    state.PauseTiming();
    const auto daemon = start_until_listening(dir, argv);
    if (!daemon) {
      state.SkipWithError("the daemon did not start");
      break;
    }
    int idle = -1;
    // If connect_to_listener finds nothing, idle stays -1 and the run goes on without a
    // connection.
    if (state.range(0) == 1) idle = connect_to_listener(daemon->pid);
    state.ResumeTiming();
    ::kill(daemon->pid, SIGTERM);
    int status = 0;
    ::waitpid(daemon->pid, &status, 0);
    state.PauseTiming();
    last_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (idle >= 0) ::close(idle);
    ::close(daemon->out);
    state.ResumeTiming();
  }
  state.counters["exit_status"] = last_status;
  std::filesystem::remove_all(dir);
}
// Registers two cases: 0 without a connection and 1 with one idle connection.
BENCHMARK(BM_IdleStop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
