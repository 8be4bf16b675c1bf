// The client's hot paths against the in-process test relay on 127.0.0.1: one publish round
// trip, publishes with 16 in flight, a fetch of 10,000 stored events with verification, and the
// memory of 100 idle connections.

#include <benchmark/benchmark.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "quillfen/nostrclient/net/client.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"

namespace {

namespace asio = boost::asio;
using namespace quillfen::nostrclient;
using quillfen::test_support::IoThreads;
using quillfen::test_support::TestRelay;

void wait_connected(const Client& client) {
  for (;;) {
    bool all = true;
    for (const auto& relay : client.relays())
      all = all && relay.status() == RelayStatus::connected;
    if (all) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Client connected_client(IoThreads& runtime, const std::string& url) {
  Client client(runtime.executor(), Keys::generate());
  if (!client.add_relay(url)) std::abort();
  client.connect();
  wait_connected(client);
  return client;
}

double resident_megabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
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
    if (!output || output->success.size() != 1) state.SkipWithError("publish failed");
  }
}
BENCHMARK(BM_PublishRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

asio::awaitable<int> publish_many(Client client, int count) {
  int sent = 0;
  for (int i = 0; i < count; ++i) {
    auto output = co_await client.send_event_builder(EventBuilder(1, "burst " + std::to_string(i)));
    if (output && output->success.size() == 1) ++sent;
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
  IoThreads runtime;
  auto client = connected_client(runtime, relay.url());
  for (auto _ : state) {
    auto events = runtime.run(client.fetch_events(Filter().kind(1), std::chrono::seconds(10)));
    if (!events || events->size() != kStored) state.SkipWithError("fetch incomplete");
  }
  state.SetItemsProcessed(state.iterations() * kStored);
}
BENCHMARK(BM_Fetch10000StoredEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
