#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>

#include "exchange.hpp"
#include "sessions.hpp"
#include "wire.hpp"
#include "write_behind_socket.hpp"

namespace quillfen::jsonrpc::detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_chunk = 64 * 1024;

// A connection's reader and writer run on its strand. An answer that is ready at once is
// written by the reader itself when nothing else is being written, which keeps a pipelined
// stream of quick calls to one read and one write each; answers of methods that suspend, and
// whatever arrives while a write is under way, queue up for a writer coroutine.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Connection> connection, tcp::socket socket)
      : connection_(std::move(connection)),
        config_(connection_->server().config()),
        ws_(WriteBehindSocket(std::move(socket))),
        reader_wake_(ws_.get_executor(), asio::steady_timer::time_point::max()) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { connection_->forget_socket(); }

  asio::awaitable<void> run(const beast::http::request<beast::http::string_body>& upgrade) {
    if (connection_->closing()) co_return;
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = config_.write_timeout;
    timeout.idle_timeout = config_.websocket_idle_timeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // Sizes are checked message by message below, so that an oversized one can be answered
    // and the connection kept.
    ws_.read_message_max(0);
    ws_.auto_fragment(false);

    auto [ec] = co_await ws_.async_accept(upgrade, use_tuple);
    if (ec) co_return;
    ws_.text(true);
    co_await read_loop();
    close();
  }

 private:
  asio::awaitable<void> read_loop() {
    beast::flat_buffer incoming;
    while (!closed_) {
      if (outstanding_ >= config_.max_buffered_messages && !co_await wait_for_room()) co_return;
      incoming.clear();
      bool too_big = false;
      do {
        auto [ec, n] = co_await ws_.async_read_some(incoming, read_chunk, use_tuple);
        if (ec) co_return;
        if (incoming.size() > config_.max_request_bytes) {
          too_big = true;
          incoming.clear();
        }
      } while (!ws_.is_message_done());

      ++outstanding_;
      std::string answer;
      if (too_big) {
        answer = wire::error_response(
            wire::null_id, wire::too_big_error(error_code::request_too_big, "Request is too big",
                                               config_.max_request_bytes));
      } else {
        Exchange exchange(connection_->server().methods(),
                          beast::buffers_to_string(incoming.data()), config_.max_response_bytes);
        if (!exchange.settled()) {
          asio::co_spawn(ws_.get_executor(), finish(shared_from_this(), std::move(exchange)),
                         asio::detached);
          continue;
        }
        answer = std::move(exchange).reply().body;
      }
      if (answer.empty() || writing_ || !queue_.empty()) {
        deliver(std::move(answer));
        continue;
      }
      writing_ = true;
      auto [ec, n] = co_await ws_.async_write(asio::buffer(answer), use_tuple);
      writing_ = false;
      if (ec) co_return;
      --outstanding_;
      if (!queue_.empty()) start_writer();
    }
  }

  static asio::awaitable<void> finish(std::shared_ptr<Session> self, Exchange exchange) {
    co_await exchange.run_pending();
    self->deliver(std::move(exchange).reply().body);
  }

  // Every request read counts once in `outstanding_` until its answer has gone out (or it
  // turned out to need none).
  void deliver(std::string message) {
    if (closed_) return;
    if (message.empty()) {
      --outstanding_;
      reader_wake_.cancel();
      return;
    }
    queue_.push_back(std::move(message));
    if (!writing_) start_writer();
  }

  void start_writer() {
    writing_ = true;
    asio::co_spawn(ws_.get_executor(), write_queue(shared_from_this()), asio::detached);
  }

  // A peer that sends requests but never reads the answers would otherwise hold its reader
  // here for good.
  asio::awaitable<bool> wait_for_room() {
    const auto deadline = std::chrono::steady_clock::now() + config_.websocket_idle_timeout;
    while (outstanding_ >= config_.max_buffered_messages && !closed_) {
      if (std::chrono::steady_clock::now() >= deadline) co_return false;
      reader_wake_.expires_at(deadline);
      co_await reader_wake_.async_wait(use_tuple);
    }
    co_return !closed_;
  }

  static asio::awaitable<void> write_queue(std::shared_ptr<Session> self) {
    while (!self->closed_ && !self->queue_.empty()) {
      std::string message = std::move(self->queue_.front());
      self->queue_.pop_front();
      auto [ec, n] = co_await self->ws_.async_write(asio::buffer(message), use_tuple);
      if (ec) {
        self->close();
        break;
      }
      --self->outstanding_;
      self->reader_wake_.cancel();
    }
    self->writing_ = false;
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    reader_wake_.cancel();
    connection_->forget_socket();
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  std::shared_ptr<Connection> connection_;
  const ServerConfig& config_;
  websocket::stream<WriteBehindSocket> ws_;
  asio::steady_timer reader_wake_;
  std::deque<std::string> queue_;
  std::size_t outstanding_ = 0;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace

asio::awaitable<void> serve_websocket(std::shared_ptr<Connection> connection, tcp::socket socket,
                                      beast::http::request<beast::http::string_body> upgrade) {
  auto session = std::make_shared<Session>(std::move(connection), std::move(socket));
  co_await session->run(upgrade);
}

}  // namespace quillfen::jsonrpc::detail
