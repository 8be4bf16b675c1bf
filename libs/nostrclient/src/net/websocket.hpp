#pragma once

// One client WebSocket to a relay, over TCP or TLS. It knows nothing of Nostr: it connects with
// bounded waits, carries text frames and closes. Every operation runs on the executor that the
// socket was made with (the relay's strand); the caller keeps one read and one write in flight
// at most.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "net/tls_context.hpp"

namespace quillkit::nostrclient {

// Where a relay lives, taken apart from its URL.
struct Endpoint {
  bool tls = false;
  std::string host;  // as the URL writes it: an IPv6 literal keeps its brackets
  std::uint16_t port = 0;
  std::string target = "/";  // path and query
};

struct WebSocketLimits {
  std::chrono::milliseconds connect_timeout{10'000};    // name look-up and TCP connect
  std::chrono::milliseconds handshake_timeout{10'000};  // TLS and WebSocket handshakes, close
  std::chrono::milliseconds idle_timeout{60'000};       // ping after half of it, dead after all
  // A message waiting this long without a byte written is dead: the peer stopped reading.
  std::chrono::milliseconds write_timeout{30'000};
  std::size_t max_message = 16 * 1024 * 1024;
};

// The texts of the kinds are WebSocketError::message()'s.
enum class WebSocketErrorKind {
  TlsUnavailable,
  LookupFailed,
  ConnectFailed,
  ServerNameRefused,
  TlsHandshakeFailed,
  HandshakeFailed,
  ConnectionLost,
  Closing,
  SendFailed,
};

struct WebSocketError {
  WebSocketErrorKind kind;
  std::string cause;  // the system's words for it, "timed out" for a time-out

  // The one-line reason that the relay's log records and callers show.
  [[nodiscard]] std::string message() const;
};

class WebSocket {
 public:
  WebSocket(boost::asio::any_io_executor executor, std::shared_ptr<TlsContext> tls,
            WebSocketLimits limits);
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Resolves, connects and performs the handshakes.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, WebSocketError>> connect(
      Endpoint endpoint);
  // The next text or binary message in full; an error ends the connection.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::string, WebSocketError>> read();
  [[nodiscard]] boost::asio::awaitable<std::expected<void, WebSocketError>> write(
      std::string_view text);
  // The closing handshake, bounded by the handshake time-out.
  boost::asio::awaitable<void> close();
  // Aborts whatever is in flight, at once; later operations fail.
  void cancel();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace quillkit::nostrclient
