// What idle WebSocket connections cost, against an in-process server on 127.0.0.1 with
// QUILLFEND_BENCH_THREADS serial contexts (default 4). The message rates over WebSocket and
// HTTP are measured from outside, by jsonrpc_ws_load and wrk (see run.sh).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "ping_methods.hpp"
#include "quillkit/jsonrpc/server.hpp"
#include "support/io_threads.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace quillkit::jsonrpc;
using quillkit::test_support::SerialContexts;

int thread_count() {
  const char* text = std::getenv("QUILLFEND_BENCH_THREADS");
  return text != nullptr ? std::atoi(text) : 4;
}

struct Server {
  Server() : contexts(thread_count()) {
    auto listener = Listener::bind(contexts.executors(), {asio::ip::make_address("127.0.0.1"), 0});
    if (!listener) throw std::runtime_error(listener.error().message());
    endpoint = listener->local_endpoint();
    handle.emplace(start(std::move(*listener), bench::ping_methods()));
  }
  ~Server() {
    handle->stop();
    auto stopped =
        asio::co_spawn(contexts.executors().front(), handle->stopped(), asio::use_future);
    stopped.wait_for(std::chrono::seconds(5));
  }
  SerialContexts contexts;
  tcp::endpoint endpoint;
  std::optional<ServerHandle> handle;
};

Server& server() {
  static Server instance;
  return instance;
}

// What 100 open, idle WebSocket connections cost the process (server and client sides both
// live here, so this is an upper bound for the server's share).
void IdleWebSocketConnections100(benchmark::State& state) {
  Server& target = server();
  for (auto _ : state) {
    const std::size_t before = bench::resident_bytes();
    asio::io_context io;
    std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> idle;
    for (int i = 0; i < 100; ++i) {
      auto ws = std::make_unique<websocket::stream<tcp::socket>>(io);
      ws->next_layer().connect(target.endpoint);
      ws->handshake("127.0.0.1", "/");
      ws->write(asio::buffer(bench::kPingRequest));
      beast::flat_buffer answer;
      ws->read(answer);
      idle.push_back(std::move(ws));
    }
    state.counters["rss_added_MB"] = static_cast<double>(bench::resident_bytes() - before) / 1e6;
  }
  state.counters["idle_rss_MB"] = static_cast<double>(bench::resident_bytes()) / 1e6;
}
BENCHMARK(IdleWebSocketConnections100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
