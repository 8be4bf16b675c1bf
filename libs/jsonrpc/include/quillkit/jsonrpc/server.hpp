#pragma once

// A JSON-RPC 2.0 server on one TCP address: HTTP/1.1 POST (keep-alive) and WebSocket upgrade
// on the same port, requests, notifications and batches, answered from one method table.
//
//   auto listener = Listener::bind(executors, endpoint);   // the OS error, or bound
//   if (!listener) return std::unexpected(listener.error());
//   ServerHandle server = start(std::move(*listener), std::move(methods));
//   ...
//   server.stop();                          // from anywhere; waits for no connection
//   co_await server.stopped();              // every connection has ended
//   server.stop_now();                      // or: what still runs is cut off
//
// One executor model (docs/architecture.md tells the whole of it):
// - Connections are spread over the executors given to bind(), in turn. Each of them runs one
//   handler at a time (an io_context driven by one thread, or a strand), and everything of one
//   connection (its socket, its timers, a batch's calls, its WebSocket reader and writer) runs
//   on that one executor, so nothing of a connection needs a lock or a strand of its own.
// - The acceptor runs on a context and thread of the server's own, so that a long call on a
//   connection's executor never delays accepting others; a long batch gives its executor's
//   other connections a turn between its calls.
// - Time-outs are set where each read or write happens (Beast's tcp_stream deadlines, and the
//   WebSocket stream's own timeout); there is no watchdog.
// - stop() touches no socket itself: it posts the stop to each connection's executor, as a
//   cancellation signal of that connection's coroutine, which owns the socket.
// - A stop has two stages. The first ends accepting, every read of a new request and every idle
//   wait (a request not yet read whole is dropped unanswered) and lets calls already running be
//   answered: over HTTP with "Connection: close", over WebSocket followed by a close frame 1001
//   sent without waiting for the peer's. The second ends everything at once.
// Callbacks are therefore called from any of the executors' threads, several at once; an
// asynchronous callback's coroutine runs on its connection's executor.
// Nothing here throws.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <system_error>
#include <vector>

#include "quillkit/jsonrpc/methods.hpp"

namespace quillkit::jsonrpc {

struct ServerConfig {
  // A request body or WebSocket message above this is answered with -32007 (HTTP 413).
  std::size_t max_request_bytes = 10'485'760;
  // A response above this is replaced by -32008.
  std::size_t max_response_bytes = 10'485'760;
  // HTTP and WebSocket together; one more is answered with 429 and closed.
  std::size_t max_connections = 100;
  // Responses written or still being computed on one WebSocket connection; at the limit the
  // server reads no further request from it until one has gone out.
  std::size_t max_buffered_messages = 1'024;
  // The bytes of responses not yet taken by the kernel on one WebSocket connection, together
  // with what its running exchanges hold (request texts, the parameters of calls in flight,
  // answers kept so far), beside the count above: one message may be 10 MiB, so a count alone
  // bounds nothing. Reading stops while it is passed, but a running exchange never waits for
  // it. Reading also stops while 1,024 asynchronous calls of the connection are in flight.
  std::size_t max_buffered_bytes = 16 * 1024 * 1024;

  // A request's head and body must arrive within this once its first byte has come.
  std::chrono::milliseconds request_timeout{std::chrono::seconds(30)};
  // An HTTP connection waiting for its next request, and a new one for its first, is closed
  // after this.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
  // Writing one response, and the WebSocket opening handshake; a WebSocket connection whose
  // unsent responses are over their bound is closed once the kernel has taken none of their
  // bytes for this long.
  std::chrono::milliseconds write_timeout{std::chrono::seconds(30)};
  // A WebSocket connection is pinged after half of this without traffic and closed after all of
  // it.
  std::chrono::milliseconds websocket_idle_timeout{std::chrono::seconds(60)};
};

class ServerHandle;

// A bound and listening TCP socket that serves nothing yet: binding is where start-up can
// fail, starting cannot.
class Listener {
 public:
  // Connections are spread over `executors` in turn; each of them must run its handlers one at
  // a time. Several such contexts serve their shares without the hand-offs of one shared
  // context or a strand per connection.
  [[nodiscard]] static std::expected<Listener, std::error_code> bind(
      std::vector<boost::asio::any_io_executor> executors,
      const boost::asio::ip::tcp::endpoint& endpoint);

  Listener(Listener&&) noexcept;
  Listener& operator=(Listener&&) noexcept;
  ~Listener();

  // The port actually bound (useful with port 0).
  [[nodiscard]] boost::asio::ip::tcp::endpoint local_endpoint() const;

 private:
  friend ServerHandle start(Listener listener, Methods methods, ServerConfig config);
  struct State;
  explicit Listener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

namespace detail {
class Server;
}

// A shared handle to a running server; copies refer to the same server, which keeps running
// when every handle is gone until it is stopped.
class ServerHandle {
 public:
  // Stops accepting, and ends every connection once the calls it is running are answered.
  // Returns once the acceptor's thread has let go of the connection executors (a moment),
  // without waiting for the connections to end: the executors may be stopped right after. Safe
  // from any thread, and more than once.
  void stop() const;
  // As stop(), and ends every connection at once, whatever it is running.
  void stop_now() const;
  // Completes when the server has stopped, asked to or by itself (a listener that fails for
  // good), and every connection has ended.
  [[nodiscard]] boost::asio::awaitable<void> stopped() const;
  [[nodiscard]] bool is_stopped() const;
  // The address actually bound (useful with port 0).
  [[nodiscard]] boost::asio::ip::tcp::endpoint local_endpoint() const;

 private:
  friend ServerHandle start(Listener listener, Methods methods, ServerConfig config);
  explicit ServerHandle(std::shared_ptr<detail::Server> server) : server_(std::move(server)) {}
  std::shared_ptr<detail::Server> server_;
};

// Serves `methods` on the listener's socket until stopped.
[[nodiscard]] ServerHandle start(Listener listener, Methods methods, ServerConfig config = {});

}  // namespace quillkit::jsonrpc
