// What the server's bounds cost and protect, against an in-process server on 127.0.0.1 (four
// serial contexts, QUILLFEND_BENCH_THREADS):
// - BigBatchPeakRss: one POST of 10,485,760 bytes holding a batch of `{}` (about 3.5 million
//   invalid requests, answered -32008); the counter is the rise of the process's peak resident
//   set during it (the client's own 10 MiB body was built before).
// - AcceptLatencyDuringBigBatch: while that batch runs, fresh connections each call
//   "system.ping" once, one after the other; counters are their p50 and p99 in milliseconds.
// - NeverReadingWebSocketClients100: 100 WebSocket clients each ask for 40 answers of 1 MiB
//   and never read; the counter is the rise of the resident set once the server has stopped
//   reading them, beside the bound 100 x (16 MiB + 1 MiB).
// - BigBatchesNeverRead/PINGS/CLIENTS: each of CLIENTS WebSocket clients sends batch after batch
//   of PINGS "system.ping" calls (100,000 make about 5 MB, 200,000 about 10 MB: ids repeat from
//   100,000 on, as JSON-RPC allows, so that the batch fits the request limit) and never reads,
//   until the server drops it for making no write progress (3 s here, so that a run ends soon);
//   the counter is the rise of the process's peak resident set above the idle server's peak,
//   against the target of 64 MB for one client. Each client's own bound is 16 MiB of unsent
//   answers and running work, plus one message and what running exchanges add meanwhile.
//   2026-12-17, 8 cores shared with other builds (load 4 to 11), bench/jsonrpc/run.sh under
//   taskset -c 4-7: one client 49.0 MB (5 MB batches) and 47.7 MB (10 MB), 8 clients 336 MB and
//   377 MB; the parent commit, same program, 356 MB and 713 MB, 8 clients 2.29 GB and 3.77 GB.
//   Some of what is left is glibc's: with MALLOC_MMAP_THRESHOLD_=131072 one client costs 42 MB
//   and 43 MB.

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ping_methods.hpp"
#include "quillkit/jsonrpc/server.hpp"
#include "support/io_threads.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace quillkit::jsonrpc;
using quillkit::test_support::SerialContexts;

constexpr std::size_t kLimit = 10'485'760;
constexpr std::size_t kFillBytes = 1024 * 1024;

int thread_count() {
  const char* text = std::getenv("QUILLFEND_BENCH_THREADS");
  return text != nullptr ? std::atoi(text) : 4;
}

Methods methods() {
  Methods table = bench::ping_methods();
  auto added = table.add("bench.fill", SyncCallback{[](std::string_view) -> MethodResult {
                           return quillkit::json::Value(std::string(kFillBytes, 'a'));
                         }});
  if (!added) throw std::logic_error(added.error().message());
  return table;
}

struct Server {
  explicit Server(ServerConfig config = {}) : contexts(thread_count()) {
    auto listener = Listener::bind(contexts.executors(), {asio::ip::make_address("127.0.0.1"), 0});
    if (!listener) throw std::runtime_error(listener.error().message());
    endpoint = listener->local_endpoint();
    handle.emplace(start(std::move(*listener), methods(), config));
  }
  ~Server() {
    handle->stop();
    auto stopped =
        asio::co_spawn(contexts.executors().front(), handle->stopped(), asio::use_future);
    stopped.wait_for(std::chrono::seconds(10));
  }
  SerialContexts contexts;
  tcp::endpoint endpoint;
  std::optional<ServerHandle> handle;
};

std::size_t status_bytes(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(key)) return std::stoull(line.substr(key.size())) * 1024;
  }
  return 0;
}

// Resets the peak resident set that VmHWM reports (proc(5), clear_refs value 5).
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string big_batch() {
  std::string body = "[{}";
  while (body.size() + 4 <= kLimit)
    body += ",{}";
  body += ']';
  return body;
}

http::response<http::string_body> post(const tcp::endpoint& endpoint, const std::string& body) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(endpoint);
  http::request<http::string_body> request(http::verb::post, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = body;
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  http::read(socket, buffer, parser);
  return parser.release();
}

void BigBatchPeakRss(benchmark::State& state) {
  Server server;
  const std::string body = big_batch();
  double peak_rise = 0;
  for (auto _ : state) {
    reset_peak();
    const std::size_t before = status_bytes("VmRSS:");
    auto response = post(server.endpoint, body);
    if (response.body().find("-32008") == std::string::npos) state.SkipWithError("not -32008");
    peak_rise = std::max(peak_rise, static_cast<double>(status_bytes("VmHWM:") - before) / 1e6);
  }
  state.counters["peak_rss_rise_MB"] = peak_rise;
}
BENCHMARK(BigBatchPeakRss)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void AcceptLatencyDuringBigBatch(benchmark::State& state) {
  Server server;
  const std::string body = big_batch();
  const std::string ping(bench::kPingRequest);
  std::vector<double> latencies;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::thread batch([&] {
      (void)post(server.endpoint, body);
      done = true;
    });
    // Give the batch its head start: its body must be on its way before the pings begin.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (!done) {
      const auto start = std::chrono::steady_clock::now();
      (void)post(server.endpoint, ping);
      latencies.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    batch.join();
  }
  if (latencies.empty()) {
    state.SkipWithError("the batch ended before any ping");
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["pings"] = static_cast<double>(latencies.size());
  state.counters["p50_ms"] = latencies[latencies.size() / 2];
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(AcceptLatencyDuringBigBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void NeverReadingWebSocketClients100(benchmark::State& state) {
  Server server;
  const std::string fill = R"({"jsonrpc":"2.0","method":"bench.fill","id":1})";
  for (auto _ : state) {
    const std::size_t before = status_bytes("VmRSS:");
    asio::io_context io;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> clients;
    for (int i = 0; i < 100; ++i) {
      auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
      ws->next_layer().connect(server.endpoint);
      ws->handshake("127.0.0.1", "/");
      // Small requests fit the socket buffers, so these writes never wait for the server.
      for (int n = 0; n < 40; ++n)
        ws->write(asio::buffer(fill));
      clients.push_back(std::move(ws));
    }
    // Until the server holds what it will hold: the resident set stops growing.
    std::size_t last = 0;
    for (int settle = 0; settle < 40; ++settle) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      const std::size_t now = status_bytes("VmRSS:");
      if (now == last) break;
      last = now;
    }
    state.counters["rss_rise_MB"] = static_cast<double>(status_bytes("VmRSS:") - before) / 1e6;
    state.counters["bound_MB"] = 100.0 * (16 * 1024 * 1024 + kFillBytes) / 1e6;
  }
}
BENCHMARK(NeverReadingWebSocketClients100)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string ping_batch(int pings) {
  std::string batch = "[";
  for (int i = 0; i < pings; ++i) {
    batch += (i == 0 ? R"({"jsonrpc":"2.0","method":"system.ping","id":)"
                     : R"(,{"jsonrpc":"2.0","method":"system.ping","id":)") +
             std::to_string(i % 100'000) + "}";
  }
  return batch + "]";
}

// One client text frame holding `payload`, masked with a key of zeros (which leaves the payload
// as it is), so that a client sends it as fast as the kernel takes it.
std::string client_frame(const std::string& payload) {
  std::string frame{"\x81\xff", 2};
  for (int shift = 56; shift >= 0; shift -= 8)
    frame += static_cast<char>(static_cast<std::uint64_t>(payload.size()) >> shift);
  frame.append(4, '\0');
  return frame + payload;
}

// Sends `frame` until the server lets the connection go; reads nothing.
void send_until_dropped(const tcp::endpoint& endpoint, const std::string& frame) {
  asio::io_context io;
  websocket::stream<tcp::socket> ws(io);
  ws.next_layer().connect(endpoint);
  ws.handshake("127.0.0.1", "/");
  // A server that never drops it would hold the benchmark here for good.
  const timeval bound{.tv_sec = 120, .tv_usec = 0};
  ::setsockopt(ws.next_layer().native_handle(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  boost::system::error_code ec;
  for (int sent = 0; sent < 1000 && !ec; ++sent)
    asio::write(ws.next_layer(), asio::buffer(frame), ec);
}

void BigBatchesNeverRead(benchmark::State& state) {
  ServerConfig config;
  config.write_timeout = std::chrono::seconds(3);
  Server server(config);
  const std::string batch = ping_batch(static_cast<int>(state.range(0)));
  if (batch.size() > kLimit) {
    state.SkipWithError("the batch is over the request limit");
    return;
  }
  const std::string frame = client_frame(batch);
  double rise = 0;
  for (auto _ : state) {
    reset_peak();
    const std::size_t idle_peak = status_bytes("VmHWM:");
    std::vector<std::thread> clients;
    for (int i = 0; i < state.range(1); ++i)
      clients.emplace_back([&] { send_until_dropped(server.endpoint, frame); });
    for (auto& client : clients)
      client.join();
    rise = std::max(rise, static_cast<double>(status_bytes("VmHWM:") - idle_peak) / 1e6);
  }
  state.counters["batch_MB"] = static_cast<double>(batch.size()) / 1e6;
  state.counters["peak_rise_MB"] = rise;
}
BENCHMARK(BigBatchesNeverRead)
    ->Args({100'000, 1})
    ->Args({200'000, 1})
    ->Args({100'000, 8})
    ->Args({200'000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
