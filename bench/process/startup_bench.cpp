// From exec to exit of the daemon started on a typical settings file: the cost of start-up up to
// the end of settings loading, as a user starting it sees it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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

void BM_StartToExit(benchmark::State& state) {
  char pattern[] = "/tmp/quillfend-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::filesystem::path dir = pattern;
  const std::string config = (dir / "config.toml").string();
  std::ofstream(config) << kTypicalSettings;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string binary = QUILLFEND_DAEMON;
  std::string config_option = "--config";
  std::string config_path = config;
  char* argv[] = {binary.data(), config_option.data(), config_path.data(), nullptr};

  int last_status = 0;
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("posix_spawn failed");
      break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    last_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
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
  std::ofstream(dir / "config.toml") << "[metadata]\nname = \"quillfend\"\n[config]\n"
                                        "logs_dir = \"logs\"\nrpc_addr = \"127.0.0.1:0\"\n"
                                        "relays = []\n";
  std::ofstream(dir / "identity.json")
      << R"({"key":"67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa"})";
  std::string binary = QUILLFEND_DAEMON;
  char* argv[] = {binary.data(), nullptr};

  for (auto _ : state) {
    int out[2];
    if (::pipe(out) != 0) {
      state.SkipWithError("pipe failed");
      break;
    }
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
      state.SkipWithError("posix_spawn failed");
      break;
    }
    std::string seen;
    char buffer[4096];
    while (seen.find("JSON-RPC listening on") == std::string::npos) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
    state.PauseTiming();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StartToListening)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
