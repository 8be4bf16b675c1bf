// The client's hot paths against the in-process test relay on 127.0.0.1: one publish round
// trip, publishes with 16 in flight, a fetch of 10,000 stored events with verification, the
// memory of 100 idle connections, and the memory a relay that floods a limited fetch with 1 MB
// events can make the client hold; beside them the raw verification rate of this machine, the
// ceiling of any fetch.

#include <benchmark/benchmark.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "quillkit/nostrclient/net/client.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace asio = boost::asio;
using namespace quillkit::nostrclient;
using quillkit::test_support::IoThreads;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;

// The daemon's runtime in small: one worker thread per logical processor, which is what a fetch
// spreads its verifications over.
std::size_t daemon_worker_count() {
  return std::max(1U, std::thread::hardware_concurrency());
}

void wait_connected(const Client& client) {
  const bool connected = quillkit::test_support::eventually([&] {
    for (const auto& relay : client.relays())
      if (relay.status() != RelayStatus::Connected) return false;
    return true;
  });
  if (!connected) throw std::runtime_error("the test relay did not accept the connection");
}

Client connected_client(IoThreads& runtime, const std::string& url) {
  Client client(runtime.executor(), Keys::generate());
  if (!client.add_relay(url)) std::abort();
  client.connect();
  wait_connected(client);
  return client;
}

double status_megabytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
  }
  return 0;
}

double process_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double resident_megabytes() {
  return status_megabytes("VmRSS:");
}

// The peak resident size from here on (Linux resets VmHWM to the current size).
bool reset_peak_resident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

// Runs first, before other benchmarks have grown the heap. Counts the whole process: the runtime,
// the client with its 100 connections, and the test relay's side of them too.
void BM_HundredIdleRelays(benchmark::State& state) {
  TestRelay relay;
  IoThreads runtime;
  for (auto _ : state) {
    Client client(runtime.executor(), Keys::generate());
    for (int i = 0; i < 100; ++i) {
      if (!client.add_relay(relay.url() + "/r" + std::to_string(i))) std::abort();
    }
    client.connect();
    wait_connected(client);
    state.counters["rss_MB"] = resident_megabytes();
  }
}
BENCHMARK(BM_HundredIdleRelays)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_PublishRoundTrip(benchmark::State& state) {
  TestRelay relay;
  IoThreads runtime;
  auto client = connected_client(runtime, relay.url());
  for (auto _ : state) {
    auto output = runtime.run(client.send_event_builder(EventBuilder(1, "round trip")));
    if (!output || output->sent.size() != 1) state.SkipWithError("publish failed");
  }
}
BENCHMARK(BM_PublishRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

asio::awaitable<int> publish_many(Client client, int count) {
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    auto output = co_await client.send_event_builder(EventBuilder(1, "burst " + std::to_string(i)));
    if (output && output->sent.size() == 1) ++sent;
  }
  co_return sent;
}

void BM_Publish5000With16InFlight(benchmark::State& state) {
  constexpr int kTotal = 5000, kInFlight = 16;
  TestRelay relay;
  IoThreads runtime;
  auto client = connected_client(runtime, relay.url());
  for (auto _ : state) {
    std::vector<std::future<int>> lanes;
    for (int lane = 0; lane < kInFlight; ++lane) {
      lanes.push_back(asio::co_spawn(runtime.executor(), publish_many(client, kTotal / kInFlight),
                                     asio::use_future));
    }
    int sent = 0;
    for (auto& lane : lanes)
      sent += lane.get();
    if (sent != kTotal / kInFlight * kInFlight) state.SkipWithError("a publish failed");
  }
  state.SetItemsProcessed(state.iterations() * (kTotal / kInFlight * kInFlight));
}
BENCHMARK(BM_Publish5000With16InFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Fetch10000StoredEvents(benchmark::State& state) {
  constexpr int kStored = 10'000;
  TestRelay relay;
  auto keys = Keys::generate();
  std::array<std::uint8_t, 32> aux{};
  for (int i = 0; i < kStored; ++i) {
    auto event = EventBuilder(1, "stored event number " + std::to_string(i),
                              {{"t", "bench"}, {"p", std::string(64, 'a')}})
                     .sign(keys, 1'700'000'000 + static_cast<std::uint64_t>(i), aux);
    relay.add_event(event.to_json());
  }
  IoThreads runtime(daemon_worker_count());
  auto client = connected_client(runtime, relay.url());
  const double cpu_before = process_cpu_ms();
  for (auto _ : state) {
    auto events = runtime.run(client.fetch_events(Filter().kind(1), std::chrono::seconds(10)));
    if (!events || events->size() != kStored) state.SkipWithError("fetch incomplete");
  }
  state.SetItemsProcessed(state.iterations() * kStored);
  // Every thread's time, the relay's too: what a fetch costs whatever else runs on the machine.
  state.counters["process_cpu_ms_per_fetch"] =
      (process_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Fetch10000StoredEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// libsecp256k1 alone, one signature after the other on every worker at once: the rate no fetch
// on this machine can beat. The fetch's items_per_second divided by this one's is its ratio.
void BM_RawVerifyOnEveryWorker(benchmark::State& state) {
  constexpr int kPerWorker = 2'000;
  auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  std::array<unsigned char, 32> secret{}, msg{}, aux{};
  secret.fill(7);
  msg.fill(9);
  secp256k1_keypair keypair;
  secp256k1_xonly_pubkey xonly;
  std::array<unsigned char, 64> sig{};
  if (secp256k1_keypair_create(ctx, &keypair, secret.data()) != 1 ||
      secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &keypair) != 1 ||
      secp256k1_schnorrsig_sign32(ctx, sig.data(), msg.data(), &keypair, aux.data()) != 1)
    std::abort();
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
  for (auto _ : state) {
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        int ok = 0;
        for (int i = 0; i < kPerWorker; ++i)
          ok += secp256k1_schnorrsig_verify(ctx, sig.data(), msg.data(), msg.size(), &xonly);
        good += ok;
      });
    }
    for (auto& thread : threads)
      thread.join();
    if (good != static_cast<int>(workers) * kPerWorker) state.SkipWithError("verify failed");
  }
  state.SetItemsProcessed(state.iterations() * workers * kPerWorker);
  secp256k1_context_destroy(ctx);
}
BENCHMARK(BM_RawVerifyOnEveryWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

// A relay that answers `limit: 1` with ever newer, validly signed 1 MB events for the whole
// 10 seconds: every one is a better answer than the last, so each is read and verified. What
// the client may hold is one event, the backlog and its read buffers, not what the relay sent.
void BM_FloodOf1MBEventsAgainstLimitOne(benchmark::State& state) {
  TestRelay relay;
  auto keys = Keys::generate();
  const std::string content(1024 * 1024, 'x');
  std::atomic<std::uint64_t> made{0};
  relay.set_faults({.flood = [&](std::uint64_t n) {
    made = n + 1;
    std::array<std::uint8_t, 32> aux{};
    return EventBuilder(1, content).sign(keys, 1'700'000'000 + n, aux).to_json();
  }});
  IoThreads runtime(daemon_worker_count());
  auto client = connected_client(runtime, relay.url());
  for (auto _ : state) {
    Filter filter = Filter().kind(1);
    filter.limit = 1;
    const double before = resident_megabytes();
    if (!reset_peak_resident()) state.SkipWithError("cannot reset the peak resident size");
    auto events = runtime.run(client.fetch_events(filter, std::chrono::seconds(10)));
    state.counters["rss_growth_peak_MB"] = status_megabytes("VmHWM:") - before;
    state.counters["rss_growth_after_MB"] = resident_megabytes() - before;
    state.counters["events_sent"] = static_cast<double>(made.load());
    if (!events || events->size() != 1) state.SkipWithError("no answer");
  }
}
BENCHMARK(BM_FloodOf1MBEventsAgainstLimitOne)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
