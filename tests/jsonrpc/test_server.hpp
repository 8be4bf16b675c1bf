#pragma once

// A server on 127.0.0.1 with an ephemeral port, its connections on four serial contexts, a handful
// of methods that show what the framework hands them, and blocking clients to talk to it.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillkit/jsonrpc/server.hpp"
#include "support/bounded_io.hpp"
#include "support/io_threads.hpp"

namespace quillkit::jsonrpc::testing {

// Methods: "raw" (sync, answers the params text as a string), "raw_async" (the same after a
// short suspension), "slow" (answers "slow" after 200 ms, or params N: N ms), "fail" (-32000
// "boom" with data [1,"x"]), "huge" (a result of just over max_response_bytes), "repeat" (params
// N: a text of N letters), "tally" (adds one to `tally` and answers the new count), "throw"
// (throws), "hold" (async: counted in `holding`, the most at once in `holding_peak`, until
// `hold_open` is set; answers "held").
Methods test_methods(std::size_t huge_bytes);
extern std::atomic<std::uint64_t> tally;
extern std::atomic<std::size_t> holding;
extern std::atomic<std::size_t> holding_peak;
extern std::atomic<bool> hold_open;

class TestServer {
 public:
  explicit TestServer(ServerConfig config = {});
  ~TestServer();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] const ServerHandle& handle() const { return *handle_; }
  // Runs `stopped()` on the server's io_context and waits for it to complete.
  [[nodiscard]] bool wait_stopped(std::chrono::milliseconds limit) const;

 private:
  // Four contexts of one thread each, as the daemon runs its connections; they keep their
  // threads until destroyed, which later waits need once the server has left them idle.
  test_support::SerialContexts contexts_{4};
  boost::asio::any_io_executor executor_;  // where the server's end is awaited
  std::optional<ServerHandle> handle_;
  std::uint16_t port_ = 0;
};

struct HttpAnswer {
  unsigned status = 0;
  std::string content_type;
  std::string body;
  bool keep_alive = false;
};

// One keep-alive HTTP connection. Every read fails with a time-out error after
// test_support::kReadBound instead of blocking for good.
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port);
  HttpAnswer post(std::string_view body, std::string_view content_type = "application/json");
  HttpAnswer request(std::string_view method, std::string_view body, std::string_view content_type);
  // The raw bytes, and whatever comes back until the server closes.
  std::string send_raw_until_close(std::string_view bytes);
  // Exactly `bytes.size()` bytes, and what comes up to and including `end`.
  void read(std::string& bytes);
  std::string read_until(std::string_view end);
  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
};

// Whether a fresh connection's call is answered with 200; a refusal, however the server gives
// it, is false.
bool answers_200(std::uint16_t port);

class WsClient {
 public:
  explicit WsClient(std::uint16_t port);
  void send(std::string_view text);
  std::string receive();
  // The closing handshake, both ways.
  void close();
  // Sends a close frame with `code` and gives the code of the server's close frame.
  std::uint16_t close_with(std::uint16_t code);
  // Every later read fails with a time-out error after `bound` (test_support::kReadBound until
  // then), instead of blocking for good.
  void bound_reads(std::chrono::milliseconds bound);
  // Reads what is left up to the server's close frame and gives its code; 0 when the
  // connection ends without one.
  std::uint16_t close_code();
  std::string call(std::string_view text) {
    send(text);
    return receive();
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::chrono::steady_clock::duration read_bound_ = test_support::kReadBound;
};

// {"jsonrpc":"2.0","id":ID,"result":RESULT} and the error form, as the server writes them.
std::string result_response(std::string_view id, std::string_view result);
std::string error_response(std::string_view id, int code, std::string_view message);

}  // namespace quillkit::jsonrpc::testing
