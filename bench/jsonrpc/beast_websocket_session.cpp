// The WebSocket session as Beast's model servers write it, for the comparison in run.sh: the
// library's own session (libs/jsonrpc/src/websocket_session.cpp) frames its answers into a
// write-behind socket, and earns that only while it beats this one. Same bounds, time-outs,
// close codes and answers; it passes the library's WebSocket tests when put in its place, but
// for the stop's: it stops reading on a stop, and neither drains its answers nor sends 1001.

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "exchange.hpp"
#include "sessions.hpp"
#include "wire.hpp"

namespace quillkit::jsonrpc::detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::string_view kServerName = "quillfen-jsonrpc";

// The socket under the WebSocket stream, passed through but for one frame: Beast answers a
// peer's close by echoing its code, even a code from 5000 up, which no endpoint may send (RFC
// 6455 section 7.4.2); such a close is answered as the protocol error it is, 1002.
class CloseGuardSocket {
 public:
  using executor_type = tcp::socket::executor_type;
  using next_layer_type = tcp::socket;

  explicit CloseGuardSocket(tcp::socket socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  next_layer_type& next_layer() { return socket_; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return socket_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [this](auto handler, const ConstBuffers& buffers) {
          if (!is_echo(buffers)) {
            socket_.async_write_some(buffers, std::move(handler));
            return;
          }
          echo_code_ = 0;
          // FIN, close, two bytes of payload: code 1002. Beast learns it wrote its own four.
          static constexpr std::array<char, 4> kProtocolError{'\x88', '\x02', '\x03', '\xea'};
          asio::async_write(
              socket_, asio::buffer(kProtocolError),
              [handler = std::move(handler)](boost::system::error_code ec, std::size_t) mutable {
                std::move(handler)(ec, ec ? 0 : kProtocolError.size());
              });
        },
        token, buffers);
  }

  // Called with the code of a close the peer sent that no endpoint may send. Beast's echo of
  // it is the next write of exactly that close frame: the part of a message that a short write
  // left could not be it, since JSON text holds no raw byte 0x02.
  void replace_echo_of(std::uint16_t code) { echo_code_ = code; }

 private:
  template <class ConstBuffers>
  bool is_echo(const ConstBuffers& buffers) const {
    if (echo_code_ == 0 || asio::buffer_size(buffers) != 4) return false;
    std::array<unsigned char, 4> bytes{};
    asio::buffer_copy(asio::buffer(bytes), buffers);
    return bytes[0] == 0x88 && bytes[1] == 0x02 && bytes[2] == (echo_code_ >> 8) &&
           bytes[3] == (echo_code_ & 0xff);
  }

  tcp::socket socket_;
  std::uint16_t echo_code_ = 0;
};

inline void teardown(beast::role_type role, CloseGuardSocket& socket,
                     boost::system::error_code& ec) {
  websocket::teardown(role, socket.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(beast::role_type role, CloseGuardSocket& socket, TeardownHandler&& handler) {
  websocket::async_teardown(role, socket.next_layer(), std::forward<TeardownHandler>(handler));
}

// Beast reads and writes the connection: frames, masks, UTF-8, control frames, pings and the
// closing handshake. Answers wait in a queue for Beast's writes, one message at a time, and
// the reader stops while the queue is past its bounds. Everything runs on the socket's
// executor, one handler at a time.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server> server, StopView& stop, tcp::socket socket)
      : server_(std::move(server)),
        config_(server_->config()),
        stop_(stop),
        ws_(CloseGuardSocket(std::move(socket))),
        reader_wake_(ws_.get_executor(), asio::steady_timer::time_point::max()) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() = default;

  asio::awaitable<void> run(const beast::http::request<beast::http::string_body>& upgrade) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = config_.write_timeout;
    timeout.idle_timeout = config_.websocket_idle_timeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // Sizes are checked message by message below, so that an oversized one can be answered
    // and the connection kept.
    ws_.read_message_max(0);
    // One frame per answer, as a client reading whole frames expects.
    ws_.auto_fragment(false);
    ws_.text(true);
    // Beast names itself and its version in the handshake's answer otherwise.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(beast::http::field::server, kServerName);
    }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close && ws_.reason().code >= 5000) {
        ws_.next_layer().replace_echo_of(ws_.reason().code);
      }
    });

    // The head was checked before the upgrade: a refusal here is the network's.
    auto [ec] = co_await ws_.async_accept(upgrade, kTuple);
    if (ec) co_return;
    co_await read_loop();
    close();
  }

 private:
  asio::awaitable<void> read_loop() {
    beast::flat_buffer incoming;
    while (!closed_) {
      if (full() && !co_await wait_for_room()) co_return;
      incoming.clear();
      bool too_big = false;
      do {
        // A stop ends the read; the comparison needs no drain of its own.
        const auto state = co_await asio::this_coro::cancellation_state;
        if (StopView::stage(state) != Stopping::no) co_return;
        const auto reading = stop_.reading();
        auto [ec, n] = co_await ws_.async_read_some(incoming, kReadChunk, kTuple);
        if (ec) co_return;
        if (incoming.size() > config_.max_request_bytes) {
          too_big = true;
          incoming.clear();
        }
      } while (!ws_.is_message_done());

      if (too_big) {
        send(wire::error_response(wire::kNullId,
                                  wire::request_too_big_error(config_.max_request_bytes)));
        continue;
      }
      Exchange exchange(server_->methods(), beast::buffers_to_string(incoming.data()),
                        config_.max_response_bytes);
      if (exchange.settled()) {
        send(std::move(exchange).reply().body);
        continue;
      }
      ++computing_;
      asio::co_spawn(ws_.get_executor(), finish(shared_from_this(), std::move(exchange)),
                     asio::detached);
    }
  }

  static asio::awaitable<void> finish(std::shared_ptr<Session> self, Exchange exchange) {
    co_await exchange.run_pending();
    --self->computing_;
    self->send(std::move(exchange).reply().body);
    self->wake_reader();
  }

  // An empty answer is a batch of notifications: nothing goes out.
  void send(std::string message) {
    if (closed_ || write_failed_ || message.empty() || !ws_.is_open()) return;
    queued_bytes_ += message.size();
    queue_.push_back(std::move(message));
    if (!writing_) write_next();
  }

  // The queue's front stays in it, and counted, until Beast has written it.
  void write_next() {
    writing_ = true;
    ws_.async_write(asio::buffer(queue_.front()),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      self->written(ec);
                    });
  }

  void written(boost::system::error_code ec) {
    writing_ = false;
    if (ec) {
      // The reader learns of it through its own read, or when it next waits for room.
      write_failed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    } else {
      queued_bytes_ -= queue_.front().size();
      queue_.pop_front();
      if (!queue_.empty() && !closed_) write_next();
    }
    wake_reader();
  }

  void wake_reader() {
    if (waiting_) reader_wake_.cancel();
  }

  // Answers being computed and answers not yet written.
  [[nodiscard]] std::size_t outgoing() const { return computing_ + queue_.size(); }
  // Past either bound no further request is read: a count alone bounds nothing when one
  // message may be 10 MiB.
  [[nodiscard]] bool full() const {
    return outgoing() >= config_.max_buffered_messages ||
           queued_bytes_ > config_.max_buffered_bytes;
  }

  // A peer that sends requests but never reads the answers would otherwise hold its reader
  // here for good: it is let go once its answers have made no progress for the write time-out.
  asio::awaitable<bool> wait_for_room() {
    auto deadline = std::chrono::steady_clock::now() + config_.write_timeout;
    std::size_t unsent = queued_bytes_;
    waiting_ = true;
    while (full() && !closed_ && !write_failed_) {
      // A completed write is progress; answers that came meanwhile are not.
      if (queued_bytes_ < unsent)
        deadline = std::chrono::steady_clock::now() + config_.write_timeout;
      unsent = queued_bytes_;
      if (std::chrono::steady_clock::now() >= deadline) break;
      reader_wake_.expires_at(deadline);
      co_await reader_wake_.async_wait(kTuple);
    }
    waiting_ = false;
    co_return !full() && !closed_ && !write_failed_;
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    reader_wake_.cancel();
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  std::shared_ptr<Server> server_;
  const ServerConfig& config_;
  StopView& stop_;
  websocket::stream<CloseGuardSocket> ws_;
  asio::steady_timer reader_wake_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::size_t computing_ = 0;
  bool writing_ = false;
  bool write_failed_ = false;
  bool waiting_ = false;
  bool closed_ = false;
};

}  // namespace

asio::awaitable<void> serve_websocket(std::shared_ptr<Server> server, StopView& stop,
                                      tcp::socket socket,
                                      beast::http::request<beast::http::string_body> upgrade) {
  auto session = std::make_shared<Session>(std::move(server), stop, std::move(socket));
  co_await session->run(upgrade);
}

}  // namespace quillkit::jsonrpc::detail
