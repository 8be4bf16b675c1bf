#pragma once

// Deadlines for the tests' blocking clients, so that a server that neither answers nor closes
// fails a test in seconds rather than at ctest's time-out. SO_RCVTIMEO does not bound Asio's
// blocking reads: Asio meets the EAGAIN it causes by polling without a time-out. So each wait
// runs as an asynchronous operation on the client's own io_context, in the calling thread, for
// at most the bound; past it the socket is closed under the operation, which then ends.
//
//   auto [ec, n] = within(io_, socket_, [&](auto done) { socket_.async_read_some(buffer, done); });

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

namespace quillkit::test_support {

inline constexpr std::chrono::seconds kReadBound{20};

struct IoOutcome {
  boost::system::error_code ec;  // timed_out when the bound passed
  std::size_t bytes = 0;
};

inline void cut(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.close(ignored);
}
inline void cut(boost::asio::ip::tcp::acceptor& acceptor) {
  boost::system::error_code ignored;
  acceptor.close(ignored);
}
inline void cut(boost::beast::tcp_stream& stream) {
  stream.close();
}
template <class Next>
void cut(boost::beast::websocket::stream<Next>& ws) {
  cut(ws.next_layer());
}

// Runs the operation that `start(handler)` begins on `io`, which only this client uses, until it
// completes or `bound` passes; past the bound `target` is cut, and the outcome is timed_out.
template <class Target, class Start>
IoOutcome within(boost::asio::io_context& io, Target& target,
                 std::chrono::steady_clock::duration bound, Start start) {
  std::optional<IoOutcome> outcome;
  start([&outcome](boost::system::error_code ec, std::size_t bytes = 0) {
    outcome = IoOutcome{ec, bytes};
  });
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!outcome && io.run_one_until(deadline) != 0) {
  }
  if (outcome) return *outcome;
  cut(target);
  while (!outcome && io.run_one() != 0) {
  }
  return {boost::asio::error::timed_out, 0};
}

template <class Target, class Start>
IoOutcome within(boost::asio::io_context& io, Target& target, Start start) {
  return within(io, target, kReadBound, std::move(start));
}

}  // namespace quillkit::test_support
