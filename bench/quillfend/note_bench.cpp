// events.note.publish and events.note.list as a caller sees them: a JSON-RPC request over a
// real connection, the daemon's handler, the Nostr client and one local test relay.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/test_daemon.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "support/test_relay.hpp"

namespace {

namespace nc = quillkit::nostrclient;
using quillfend::e2e::RpcWebSocketClient;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::TestRelay;

constexpr std::string_view kNote =
    R"({"content":"Good morning! Reading about relays today: what they keep and what they drop.",)"
    R"("tags":[["t","nostr"],["e",")"
    "0000000000000000000000000000000000000000000000000000000000000001"
    R"("]]})";

struct PublishSetup {
  TestRelay relay;
  TestDaemon daemon;
  PublishSetup() { daemon.add_relay(relay.url()); }
};

PublishSetup& publish_setup() {
  static PublishSetup setup;
  return setup;
}

bool publish(RpcWebSocketClient& client) {
  auto reply = client.call("events.note.publish", kNote);
  return reply && !reply->is_error();
}

double percentile_ms(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

// One caller, one call at a time: the latency of a publish.
void BM_NotePublishLatency(benchmark::State& state) {
  auto client = publish_setup().daemon.websocket();
  if (!publish(client)) return state.SkipWithError("the first publish failed");
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!publish(client)) return state.SkipWithError("a publish failed");
    samples.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  state.counters["p50_ms"] = percentile_ms(samples, 0.5);
  state.counters["p99_ms"] = percentile_ms(samples, 0.99);
}
BENCHMARK(BM_NotePublishLatency)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 32 callers, each on its own WebSocket connection; items_per_second is the publish rate.
void BM_NotePublishConcurrent(benchmark::State& state) {
  auto client = publish_setup().daemon.websocket();
  if (!publish(client)) return state.SkipWithError("the first publish failed");
  for (auto _ : state) {
    if (!publish(client)) return state.SkipWithError("a publish failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NotePublishConcurrent)->Threads(32)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A list answering 1,000 stored notes: the fetch with its signature checks, the items and the
// response text.
void BM_NoteList1000(benchmark::State& state) {
  TestRelay relay;
  TestDaemon daemon;
  std::array<std::uint8_t, 32> aux{};
  for (std::uint64_t i = 0; i < 1000; ++i) {
    relay.add_event(nc::EventBuilder(1, "note number " + std::to_string(i), {{"t", "bench"}})
                        .sign(daemon.keys(), 1'700'000'000 + i, aux)
                        .to_json());
  }
  daemon.add_relay(relay.url());
  auto http = daemon.http();
  for (auto _ : state) {
    auto reply = http.call("events.note.list", R"({"limit":1000})");
    if (!reply || reply->result().find("notes")->as_array().size() != 1000) {
      return state.SkipWithError("the list did not answer 1,000 notes");
    }
  }
}
BENCHMARK(BM_NoteList1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
