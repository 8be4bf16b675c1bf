// Calls of "system.ping" against an in-process server on 127.0.0.1: over WebSocket with 64
// connections each keeping 16 requests in flight, and, for a figure from the same process,
// over HTTP keep-alive with 64 connections one request at a time. The server and the load
// each have their own io_context and threads (QUILLFEND_BENCH_THREADS and
// QUILLFEND_BENCH_CLIENT_THREADS, default 4 each).

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ping_methods.hpp"
#include "quillfen/jsonrpc/server.hpp"
#include "support/io_threads.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;
using namespace quillfen::jsonrpc;
using quillfen::test_support::SerialContexts;

constexpr int connections = 64;
constexpr int window = 16;  // requests in flight on each WebSocket connection
constexpr int requests_per_connection = 2'000;

int thread_count(const char* variable = "QUILLFEND_BENCH_THREADS") {
  const char* text = std::getenv(variable);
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

// A masked client text frame holding `payload` (shorter than 126 bytes), with a zero masking
// key so that the payload goes out as it stands.
std::string client_frame(std::string_view payload) {
  std::string frame;
  frame += static_cast<char>(0x81);
  frame += static_cast<char>(0x80 | payload.size());
  frame.append(4, '\0');
  frame += payload;
  return frame;
}

// The load is lean on purpose, like wrk's: after a Beast handshake it writes pre-built frames
// and only counts the answers' frames, several per read and per write, so that the figure is
// the server's rather than the client's.
asio::awaitable<void> websocket_load(tcp::endpoint endpoint, int requests) {
  websocket::stream<tcp::socket> ws(co_await asio::this_coro::executor);
  co_await ws.next_layer().async_connect(endpoint, asio::use_awaitable);
  ws.next_layer().set_option(tcp::no_delay(true));
  co_await ws.async_handshake("127.0.0.1", "/", asio::use_awaitable);
  tcp::socket& socket = ws.next_layer();

  const std::string frame = client_frame(bench::ping_request);
  std::string burst;
  for (int i = 0; i < window; ++i)
    burst += frame;
  int sent = std::min(window, requests);
  co_await asio::async_write(socket, asio::buffer(burst.data(), frame.size() * sent),
                             asio::use_awaitable);

  std::vector<unsigned char> incoming(64 * 1024);
  std::size_t held = 0;
  for (int received = 0; received < requests;) {
    held += co_await socket.async_read_some(
        asio::buffer(incoming.data() + held, incoming.size() - held), asio::use_awaitable);
    // Server frames are unmasked; an answer to ping is short enough for the 2-byte header.
    std::size_t at = 0;
    int answers = 0;
    while (held - at >= 2 && held - at >= 2u + (incoming[at + 1] & 0x7f)) {
      at += 2 + (incoming[at + 1] & 0x7f);
      ++answers;
    }
    std::copy(incoming.begin() + at, incoming.begin() + held, incoming.begin());
    held -= at;
    received += answers;
    const int more = std::min(answers, requests - sent);
    if (more > 0) {
      co_await asio::async_write(socket, asio::buffer(burst.data(), frame.size() * more),
                                 asio::use_awaitable);
      sent += more;
    }
  }
}

asio::awaitable<void> http_load(tcp::endpoint endpoint, int requests) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  co_await stream.async_connect(endpoint, asio::use_awaitable);
  stream.socket().set_option(tcp::no_delay(true));
  http::request<http::string_body> request(http::verb::post, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = std::string(bench::ping_request);
  request.prepare_payload();
  beast::flat_buffer buffer;
  for (int i = 0; i < requests; ++i) {
    co_await http::async_write(stream, request, asio::use_awaitable);
    http::response<http::string_body> response;
    co_await http::async_read(stream, buffer, response, asio::use_awaitable);
  }
}

template <class Load>
void run_load(benchmark::State& state, Load load, int requests) {
  Server& target = server();
  SerialContexts clients(thread_count("QUILLFEND_BENCH_CLIENT_THREADS"));
  const auto executors = clients.executors();
  for (auto _ : state) {
    std::vector<std::future<void>> done;
    for (int i = 0; i < connections; ++i) {
      done.push_back(asio::co_spawn(executors[i % executors.size()],
                                    load(target.endpoint, requests), asio::use_future));
    }
    for (auto& one : done)
      one.get();
  }
  state.SetItemsProcessed(state.iterations() * connections * requests);
}

void WebSocketPing64x16(benchmark::State& state) {
  run_load(state, websocket_load, requests_per_connection);
}
BENCHMARK(WebSocketPing64x16)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

void HttpKeepAlivePing64(benchmark::State& state) {
  run_load(state, http_load, requests_per_connection / 4);
}
BENCHMARK(HttpKeepAlivePing64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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
      ws->write(asio::buffer(bench::ping_request));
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
