#pragma once

// The coroutines that serve one connection.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>

#include "server_state.hpp"

namespace quillkit::jsonrpc::detail {

enum class Stopping { no, draining, ending };

// The server's stop as the coroutine that serves one connection sees it. Its cancellation state
// records which stage has come and passes it on to what the coroutine waits on: either stage
// while it waits for a request or for room to read one, only the last while a call runs or an
// answer is written, so that a call begun is answered. A stage that comes between two waits is
// only recorded: the coroutine looks at it before each wait it may give up.
class StopView {
 public:
  // Sets up the calling coroutine's cancellation state; first thing in the coroutine.
  [[nodiscard]] boost::asio::awaitable<void> attach();
  // Of the state that `co_await this_coro::cancellation_state` gives the coroutine that
  // attached.
  [[nodiscard]] static Stopping stage(const boost::asio::cancellation_state& state);

  // While it lives, the first stage interrupts what the coroutine waits on as well.
  class Reading {
   public:
    explicit Reading(bool& reading) : reading_(reading) { reading_ = true; }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { reading_ = false; }

   private:
    bool& reading_;
  };
  [[nodiscard]] Reading reading() { return Reading(reading_); }

 private:
  bool reading_ = false;
};

// HTTP/1.1 requests one after the other until the peer closes, a time-out, a stop or an upgrade,
// after which the same coroutine serves the WebSocket. Spawned with the completion token of the
// server's TaskGroup.
boost::asio::awaitable<void> serve_connection(std::shared_ptr<Server> server,
                                              boost::asio::ip::tcp::socket socket);

// Serves a connection whose HTTP request asked for the upgrade, inside the coroutine that read
// that request, on the socket's executor, which runs its handlers one at a time.
boost::asio::awaitable<void> serve_websocket(
    std::shared_ptr<Server> server, StopView& stop, boost::asio::ip::tcp::socket socket,
    boost::beast::http::request<boost::beast::http::string_body> upgrade);

// Answers a connection beyond the limit with 429 and lets it go.
boost::asio::awaitable<void> refuse_connection(boost::asio::ip::tcp::socket socket,
                                               std::chrono::milliseconds timeout);

}  // namespace quillkit::jsonrpc::detail
