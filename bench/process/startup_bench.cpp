// From exec to exit of the daemon started on a typical settings file: the cost of start-up up to
// the end of settings loading, as a user starting it sees it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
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

}  // namespace

BENCHMARK_MAIN();
