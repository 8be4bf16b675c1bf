// What a list with a huge limit makes the daemon hold: a relay floods the fetch with ever newer,
// validly signed events of the given size for the whole 10 seconds, so every event read is a
// better answer than the last, and the answer at the end is -32008. The relay runs in a child
// process, so that the figures are the daemon's (with its caller, whose answers are small).
// Counters: the idle daemon's peak resident set (connected to the relay, one call answered), the
// rise of the peak above it during the list, beside the target of 64 MB, and the events the relay
// made, each once the daemon had read the one before: what holding less costs in speed. Run each
// benchmark in a process of its own (--benchmark_filter) for a clean idle peak: in one process
// the later ones start from the heap the earlier ones grew.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "e2e/test_daemon.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/kinds.hpp"
#include "runtime/src/heap.hpp"
#include "support/test_relay.hpp"

namespace {

namespace nc = quillkit::nostrclient;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;

// The process's peak resident set so far.
double peak_megabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A test relay in a child process whose every REQ is answered with a flood of events of `kind`
// signed by `keys`. The child ends when this object closes its pipe, or when this process dies.
class FloodingRelay {
 public:
  FloodingRelay(std::uint16_t kind, std::size_t content_bytes, const nc::Keys& keys) {
    int report_pipe[2];
    int life_pipe[2];
    if (pipe(report_pipe) != 0 || pipe(life_pipe) != 0) std::abort();
    pid_ = fork();
    if (pid_ < 0) std::abort();
    if (pid_ == 0) {
      close(report_pipe[0]);
      close(life_pipe[1]);
      serve(kind, content_bytes, keys, report_pipe[1], life_pipe[0]);
    }
    close(report_pipe[1]);
    close(life_pipe[0]);
    life_ = life_pipe[1];
    reports_ = report_pipe[0];
    if (read(reports_, &port_, sizeof port_) != sizeof port_) std::abort();
  }
  ~FloodingRelay() { stop(); }
  FloodingRelay(const FloodingRelay&) = delete;
  FloodingRelay& operator=(const FloodingRelay&) = delete;

  [[nodiscard]] std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

  // Ends the child; the events it made.
  std::uint64_t stop() {
    if (pid_ < 0) return made_;
    close(life_);
    if (read(reports_, &made_, sizeof made_) != sizeof made_) made_ = 0;
    close(reports_);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return made_;
  }

 private:
  [[noreturn]] static void serve(std::uint16_t kind, std::size_t content_bytes,
                                 const nc::Keys& keys, int reports, int life_in) {
    // The child inherits the daemon's allocator settings; the relay stands in for another
    // machine, so it gets glibc's own large-block reuse, whatever the daemon chose.
    if (mallopt(M_MMAP_THRESHOLD, kRelayMmapThreshold) != 1) std::abort();
    const std::string content(content_bytes, 'x');
    std::atomic<std::uint64_t> made{0};
    TestRelay relay;
    relay.set_faults(RelayFaults{.flood = [&](std::uint64_t n) {
      made = n + 1;
      std::array<std::uint8_t, 32> aux{};
      return nc::EventBuilder(kind, content, {}).sign(keys, 1'700'000'000 + n, aux).to_json();
    }});
    const std::uint16_t port = relay.port();
    if (write(reports, &port, sizeof port) != sizeof port) std::abort();
    char byte;
    while (read(life_in, &byte, 1) > 0) {
    }
    relay.stop();
    const std::uint64_t count = made;
    if (write(reports, &count, sizeof count) != sizeof count) std::abort();
    _exit(0);
  }

  // The most glibc allows: the relay's 16 MB blocks are reused from its heap.
  static constexpr int kRelayMmapThreshold = 32 * 1024 * 1024;

  pid_t pid_ = -1;
  int life_ = -1;
  int reports_ = -1;
  std::uint16_t port_ = 0;
  std::uint64_t made_ = 0;
};

void flood_list(benchmark::State& state, std::uint16_t kind, std::string_view method,
                std::uint64_t limit) {
  // As the daemon's main sets them: the daemon here runs in this process.
  quillfend::runtime::set_heap_thresholds();
  const nc::Keys author = nc::Keys::generate();
  FloodingRelay relay(kind, static_cast<std::size_t>(state.range(0)), author);
  TestDaemon daemon;
  daemon.add_relay(relay.url());
  auto http = daemon.http();
  if (auto ping = http.call("system.ping"); !ping || ping->is_error())
    return state.SkipWithError("the daemon did not answer");
  const std::string params = R"({"authors":[")" + author.public_key().to_hex() + R"("],"limit":)" +
                             std::to_string(limit) + "}";
  const double idle_peak = peak_megabytes();
  for (auto _ : state) {
    auto reply = http.call(method, params);
    if (!reply || reply->error_code() != -32008)
      return state.SkipWithError("the list was not answered -32008");
  }
  state.counters["idle_peak_MB"] = idle_peak;
  state.counters["peak_rise_MB"] = peak_megabytes() - idle_peak;
  state.counters["events_made"] = static_cast<double>(relay.stop());
}

void BM_NoteListHugeLimit(benchmark::State& state) {
  flood_list(state, nc::kinds::kTextNote, "events.note.list", 1'000'000);
}
BENCHMARK(BM_NoteListHugeLimit)
    ->Arg(200'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_ListingListLargeEvents(benchmark::State& state) {
  flood_list(state, nc::kinds::kClassifiedListing, "events.listing.list", 1'000);
}
BENCHMARK(BM_ListingListLargeEvents)
    ->Arg(1'000'000)
    ->Arg(16'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
