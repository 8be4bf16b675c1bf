// What a relay that keeps talking but has stopped reading makes one connection hold while large
// publishes keep coming: every write waits, and the send queue must stay within its byte bound
// (16 MiB) plus one message. Measured by the heap itself: every allocation of the program is
// counted, so the figure holds whatever the allocator keeps resident.
//
// Runs on its own, not beside the other relay pool benchmarks, so that nothing else's buffers
// come and go while the heap is read.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <future>
#include <new>
#include <string>
#include <vector>

#include "net/relay_connection.hpp"
#include "net/relay_message.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t bytes = malloc_usable_size(p);
  const auto now = live_bytes.fetch_add(bytes) + bytes;
  auto peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void uncounted(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
  return counted(size);
}
void* operator new[](std::size_t size) {
  return counted(size);
}
void operator delete(void* p) noexcept {
  uncounted(p);
}
void operator delete[](void* p) noexcept {
  uncounted(p);
}
void operator delete(void* p, std::size_t) noexcept {
  uncounted(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  uncounted(p);
}

namespace {

namespace asio = boost::asio;
using namespace quillkit::nostrclient;
using namespace std::chrono_literals;
using quillkit::test_support::IoThreads;
using quillkit::test_support::TestRelay;
using quillkit::test_support::TestRelayOptions;

constexpr double kMiB = 1024.0 * 1024.0;

asio::awaitable<void> one_turn() {
  co_return;
}

// Offers 64 MiB of publishes of `state.range(0)` MiB each, one after the other, to a deaf relay
// whose receive buffer is a few kilobytes, each waiting long for its OK. After each the heap is
// read once the publish has been queued or refused: that is what the queue holds. The true peak
// also counts the copy of a message on its way in, which a refused publish frees at once.
void BM_StalledRelayQueue(benchmark::State& state) {
  const auto message_bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
  TestRelay relay(TestRelayOptions{.receive_buffer = 4096});
  relay.set_faults({.deaf = true});
  IoThreads runtime;
  const RelayOptions options;  // the client's defaults: 16 MiB, and 30 s before a write is dead
  auto connection = std::make_shared<RelayConnection>(
      runtime.executor(), Endpoint{false, "127.0.0.1", relay.port(), "/"}, options, nullptr);
  connection->start();
  if (!quillkit::test_support::eventually(
          [&] { return connection->status() == RelayStatus::Connected; }))
    return state.SkipWithError("the test relay did not accept the connection");
  const auto event = EventBuilder(1, std::string(message_bytes, 'x')).sign(Keys::generate());
  const auto message = event_message(event);

  std::vector<std::future<std::expected<void, RelayError>>> waiting;
  for (auto _ : state) {
    const std::size_t before = live_bytes.load();
    peak_bytes.store(before);
    std::size_t held = 0, refused = 0;
    for (std::size_t offered = 0; offered < 64 * 1024 * 1024; offered += message.size()) {
      auto outcome = asio::co_spawn(
          connection->strand(), connection->publish(event.id, message, 0ms, 60s), asio::use_future);
      IoThreads::run_on(connection->strand(), one_turn());
      held = std::max(held, std::max(live_bytes.load(), before) - before);
      if (outcome.wait_for(0s) == std::future_status::ready) {
        ++refused;
      } else {
        waiting.push_back(std::move(outcome));
      }
    }
    state.counters["queue_held_MiB"] = static_cast<double>(held) / kMiB;
    state.counters["heap_peak_MiB"] = static_cast<double>(peak_bytes.load() - before) / kMiB;
    state.counters["bound_MiB"] =
        static_cast<double>(options.send_queue_bytes + message.size()) / kMiB;
    state.counters["accepted"] = static_cast<double>(waiting.size());
    state.counters["refused"] = static_cast<double>(refused);
    if (refused == 0) state.SkipWithError("the queue never filled");
  }
  connection->terminate();
  for (auto& outcome : waiting)
    outcome.wait();
}
BENCHMARK(BM_StalledRelayQueue)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
