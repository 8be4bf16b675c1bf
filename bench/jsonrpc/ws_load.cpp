// jsonrpc_ws_load PORT [CONNECTIONS] [WINDOW] [SECONDS] [THREADS]: "system.ping" over WebSocket
// against 127.0.0.1:PORT, as wrk loads HTTP: CONNECTIONS connections (default 64) each keep
// WINDOW requests in flight (default 16) for SECONDS (default 10, after one second of warm-up),
// on THREADS threads (default 4). Prints "Messages/sec: N" and exits 1 if any answer differed
// from the expected one.
//
// The client is lean on purpose, like wrk: after a Beast handshake it writes pre-built frames
// and only parses the answers' frame headers, several answers per read and per write, so that
// the figure is the server's rather than the client's.

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ping_methods.hpp"

namespace {

namespace asio = boost::asio;
namespace jsonrpc = quillkit::jsonrpc;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;

constexpr std::string_view kExpectedAnswer = R"({"jsonrpc":"2.0","id":1,"result":"pong"})";

enum Phase : int { kWarming, kMeasuring, kStopping };
std::atomic<int> phase{kWarming};

// One per thread, each on a cache line of its own.
struct alignas(64) Counts {
  std::uint64_t measured = 0;
  std::uint64_t wrong = 0;
  std::uint64_t failed = 0;
};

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

// The length of the whole frame at the start of `held`, or 0 while its header or payload is
// still incomplete; `payload` is set to where its payload starts.
std::size_t frame_at(const unsigned char* held, std::size_t size, std::size_t& payload) {
  if (size < 2) return 0;
  std::uint64_t length = held[1] & 0x7f;
  payload = 2;
  if (length == 126) {
    payload = 4;
    if (size < payload) return 0;
    length = (std::uint64_t{held[2]} << 8) | held[3];
  } else if (length == 127) {
    payload = 10;
    if (size < payload) return 0;
    length = 0;
    for (int i = 2; i < 10; ++i)
      length = (length << 8) | held[i];
  }
  if (size - payload < length) return 0;
  return payload + length;
}

asio::awaitable<void> connection(tcp::endpoint endpoint, int window, Counts& counts) {
  websocket::stream<tcp::socket> ws(co_await asio::this_coro::executor);
  co_await ws.next_layer().async_connect(endpoint, asio::use_awaitable);
  ws.next_layer().set_option(tcp::no_delay(true));
  co_await ws.async_handshake("127.0.0.1", "/", asio::use_awaitable);
  tcp::socket& socket = ws.next_layer();

  const std::string frame = client_frame(jsonrpc::bench::kPingRequest);
  std::string burst;
  for (int i = 0; i < window; ++i)
    burst += frame;
  co_await asio::async_write(socket, asio::buffer(burst), asio::use_awaitable);
  int in_flight = window;

  std::vector<unsigned char> incoming(256 * 1024);
  std::size_t held = 0;
  while (in_flight > 0) {
    held += co_await socket.async_read_some(
        asio::buffer(incoming.data() + held, incoming.size() - held), asio::use_awaitable);
    std::size_t at = 0;
    int answers = 0;
    std::size_t payload = 0;
    while (const std::size_t length = frame_at(incoming.data() + at, held - at, payload)) {
      const std::string_view text(reinterpret_cast<const char*>(incoming.data() + at + payload),
                                  length - payload);
      if (incoming[at] != 0x81 || text != kExpectedAnswer) ++counts.wrong;
      at += length;
      ++answers;
    }
    std::copy(incoming.begin() + static_cast<std::ptrdiff_t>(at),
              incoming.begin() + static_cast<std::ptrdiff_t>(held), incoming.begin());
    held -= at;
    in_flight -= answers;
    const int now = phase.load(std::memory_order_relaxed);
    if (now == kMeasuring) counts.measured += static_cast<std::uint64_t>(answers);
    if (now != kStopping && answers > 0) {
      co_await asio::async_write(socket, asio::buffer(burst.data(), frame.size() * answers),
                                 asio::use_awaitable);
      in_flight += answers;
    }
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [CONNECTIONS] [WINDOW] [SECONDS] [THREADS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoul(argv[1]));
  const int connections = argc > 2 ? std::stoi(argv[2]) : 64;
  const int window = argc > 3 ? std::stoi(argv[3]) : 16;
  const double seconds = argc > 4 ? std::stod(argv[4]) : 10.0;
  const int threads = argc > 5 ? std::stoi(argv[5]) : 4;
  if (connections < 1 || window < 1 || threads < 1 || !(seconds > 0)) {
    std::fprintf(stderr, "connections, window, seconds and threads must be positive\n");
    return 2;
  }
  const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);

  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<Counts> counts(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i)
    contexts.push_back(std::make_unique<asio::io_context>(1));
  for (int i = 0; i < connections; ++i) {
    const auto t = static_cast<std::size_t>(i % threads);
    asio::co_spawn(*contexts[t], connection(endpoint, window, counts[t]),
                   [&failed = counts[t].failed](const std::exception_ptr& error) {
                     if (error) ++failed;
                   });
  }
  std::vector<std::thread> runners;
  for (auto& context : contexts)
    runners.emplace_back([&context = *context] { context.run(); });

  using clock = std::chrono::steady_clock;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  phase = kMeasuring;
  const auto begin = clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  phase = kStopping;
  const double elapsed = std::chrono::duration<double>(clock::now() - begin).count();
  // Connections end once their requests in flight are answered; the run is bounded all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto deadline = clock::now() + std::chrono::seconds(5);
  while (clock::now() < deadline &&
         std::any_of(contexts.begin(), contexts.end(), [](auto& c) { return !c->stopped(); }))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (auto& context : contexts)
    context->stop();
  for (auto& runner : runners)
    runner.join();

  std::uint64_t measured = 0;
  std::uint64_t wrong = 0;
  std::uint64_t failed = 0;
  for (const Counts& one : counts) {
    measured += one.measured;
    wrong += one.wrong;
    failed += one.failed;
  }
  std::printf("%d connections, %d in flight each, %.1f s\n", connections, window, elapsed);
  std::printf("Messages/sec: %.0f\n", static_cast<double>(measured) / elapsed);
  if (failed > 0)
    std::printf("connections failed: %llu\n", static_cast<unsigned long long>(failed));
  if (wrong > 0) std::printf("wrong answers: %llu\n", static_cast<unsigned long long>(wrong));
  return wrong > 0 || failed > 0 ? 1 : 0;
}
