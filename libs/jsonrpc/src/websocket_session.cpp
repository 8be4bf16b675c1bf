#include <algorithm>
#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange.hpp"
#include "sessions.hpp"
#include "wire.hpp"
#include "write_behind_socket.hpp"

namespace quillkit::jsonrpc::detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::string_view server_name = "quillfen-jsonrpc";
// FIN, close, two bytes of payload: code 1002.
const std::string protocol_error_close{"\x88\x02\x03\xea", 4};
// The same with code 1001, going away: the server stops.
const std::string going_away_close{"\x88\x02\x03\xe9", 4};

// The header of an unfragmented, unmasked text frame (RFC 6455 section 5.2) of `size` bytes.
class TextFrameHeader {
 public:
  explicit TextFrameHeader(std::uint64_t size) {
    bytes_[0] = static_cast<char>(0x81);  // FIN, text
    if (size < 126) {
      bytes_[1] = static_cast<char>(size);
      size_ = 2;
    } else if (size <= 0xffff) {
      bytes_[1] = 126;
      put_big_endian(size, 2);
      size_ = 4;
    } else {
      bytes_[1] = 127;
      put_big_endian(size, 8);
      size_ = 10;
    }
  }
  [[nodiscard]] std::string_view view() const { return {bytes_.data(), size_}; }

 private:
  void put_big_endian(std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      bytes_[1 + width - i] = static_cast<char>(value >> (8 * i));
  }
  std::array<char, 10> bytes_{};
  std::size_t size_ = 0;
};

// Beast reads the connection: frames, masks, UTF-8, control frames, pings and the closing
// handshake. Answers go out as frames of our own, appended whole to the write-behind buffer
// the moment they are ready, so that a pipelined run of quick calls costs no asynchronous
// write per answer; Beast's own frames share that buffer and cannot come between the bytes of
// one answer. Everything runs on the socket's executor, one handler at a time.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(std::shared_ptr<Server> server, StopView& stop, tcp::socket socket)
      : server_(std::move(server)),
        config_(server_->config()),
        stop_(stop),
        ws_(WriteBehindSocket(std::move(socket))),
        reader_wake_(ws_.get_executor(), asio::steady_timer::time_point::max()),
        in_flight_(Exchange::kMaxCallsAtOnce) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() = default;

  asio::awaitable<void> run(const beast::http::request<beast::http::string_body>& upgrade) {
    timeout_.handshake_timeout = config_.write_timeout;
    timeout_.idle_timeout = config_.websocket_idle_timeout;
    timeout_.keep_alive_pings = true;
    ws_.set_option(timeout_);
    // Sizes are checked message by message below, so that an oversized one can be answered
    // and the connection kept.
    ws_.read_message_max(0);
    // Beast names itself and its version in the handshake's answer otherwise.
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(beast::http::field::server, server_name);
    }));
    // Codes from 5000 up may not be sent by anyone (RFC 6455 section 7.4.2), and Beast would
    // echo them: such a close is answered as the protocol error it is.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::close && ws_.reason().code >= 5000) {
        ws_.next_layer().replace_close_frame(protocol_error_close);
      }
    });

    // The head was checked before the upgrade: a refusal here is the network's. A stop that
    // comes meanwhile is seen before the first read.
    auto [ec] = co_await ws_.async_accept(upgrade, use_tuple);
    if (ec) co_return;
    // A reader waiting for room learns of every answer that has gone out, and of every call
    // and byte of running exchanges that comes free.
    ws_.next_layer().on_sent([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->wake_reader();
    });
    in_flight_.on_free([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->wake_reader();
    });
    co_await read_loop();
    const auto state = co_await asio::this_coro::cancellation_state;
    if (StopView::stage(state) == Stopping::draining) co_await go_away();
    close();
    // The calls still running belong to the connection: the server has stopped only once they
    // have ended, as an HTTP connection's call ends before its connection does.
    co_await wait_for_calls();
  }

 private:
  asio::awaitable<void> read_loop() {
    while (!closed_) {
      if (full() && !co_await wait_for_room()) co_return;
      // A message begun before a stop is dropped unanswered, as the rest of what was not read.
      const auto state = co_await asio::this_coro::cancellation_state;
      if (StopView::stage(state) != Stopping::no) co_return;
      // Read straight into the text the exchange keeps: no second copy of a large message is
      // held while it is taken over, and no buffer keeps its room while the connection idles.
      std::string message;
      auto incoming = asio::dynamic_buffer(message);
      bool too_big = false;
      do {
        const auto reading = stop_.reading();
        auto [ec, n] = co_await ws_.async_read_some(incoming, read_chunk, use_tuple);
        if (ec) co_return;
        if (incoming.size() > config_.max_request_bytes) {
          too_big = true;
          incoming.consume(incoming.size());
        }
        make_room(message);
      } while (!ws_.is_message_done());

      if (too_big) {
        send(wire::error_response(wire::kNullId,
                                  wire::request_too_big_error(config_.max_request_bytes)));
        continue;
      }
      Exchange exchange(server_->methods(), std::move(message), config_.max_response_bytes,
                        &in_flight_);
      if (exchange.settled()) {
        send(std::move(exchange).reply().body);
        continue;
      }
      ++computing_;
      const auto executor = ws_.get_executor();
      asio::co_spawn(executor, finish(shared_from_this(), std::move(exchange)),
                     calls_->adapt(executor, asio::detached));
    }
  }

  // Once a frame's length is known, the text takes it all at once instead of growing through
  // copies of itself; a length past the request limit is never asked for.
  void make_room(std::string& message) {
    if (ws_.is_message_done()) return;
    const std::size_t more = ws_.read_size_hint(read_chunk);
    if (more <= config_.max_request_bytes - std::min(message.size(), config_.max_request_bytes)) {
      message.reserve(message.size() + more);
    }
  }

  static asio::awaitable<void> finish(std::shared_ptr<Session> self, Exchange arriving) {
    // A local goes before the parameters: the exchange gives back what it holds in the
    // session's InFlight before the session can go, even when its executor ends mid-run.
    Exchange exchange = std::move(arriving);
    // Counted off however the call ends, a stop's cancellation included.
    struct Ended {
      Session& session;
      ~Ended() {
        --session.computing_;
        session.wake_reader();
      }
    } ended{*self};
    co_await exchange.run_pending();
    self->send(std::move(exchange).reply().body);
  }

  // An empty answer is a batch of notifications: nothing goes out. Once the reader has given
  // way to a stop, Beast's stream no longer counts as open, but the answers still go out.
  void send(const std::string& message) {
    if (closed_ || message.empty() || (!ws_.is_open() && !going_away_)) return;
    const TextFrameHeader header(message.size());
    ws_.next_layer().send_message(header.view(), message);
  }

  // Answers being computed and answers not yet taken by the kernel.
  [[nodiscard]] std::size_t outgoing() const {
    return computing_ + ws_.next_layer().unsent_messages();
  }
  // Past any bound no further request is read: a count alone bounds nothing when one message
  // may be 10 MiB, and answers alone bound nothing while the exchanges that make them pile up.
  [[nodiscard]] bool full() const {
    return outgoing() >= config_.max_buffered_messages ||
           ws_.next_layer().unsent_bytes() + in_flight_.bytes() > config_.max_buffered_bytes ||
           in_flight_.calls_full();
  }
  // Answers not yet written are over their own bound: only the peer's reading makes room.
  [[nodiscard]] bool writes_behind() const {
    return ws_.next_layer().unsent_messages() >= config_.max_buffered_messages ||
           ws_.next_layer().unsent_bytes() > config_.max_buffered_bytes;
  }

  // A peer that sends requests but never reads the answers would otherwise hold its reader
  // here for good: it is let go once its answers have made no progress for the write time-out.
  // Waiting on running calls is no stall, however long they take.
  asio::awaitable<bool> wait_for_room() {
    // Beast counts only reads as signs of life, and none is made while waiting: its idle watch
    // would end a connection whose calls run long, or whose peer reads a large answer slowly.
    // The write time-out below watches a stalled peer meanwhile.
    websocket::stream_base::timeout paused = timeout_;
    paused.idle_timeout = websocket::stream_base::none();
    ws_.set_option(paused);
    const auto reading = stop_.reading();
    const bool room = co_await wait_until_room();
    ws_.set_option(timeout_);
    co_return room;
  }

  asio::awaitable<bool> wait_until_room() {
    auto& socket = ws_.next_layer();
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::uint64_t sent = socket.sent_bytes();
    while (full() && !closed_ && !socket.failed()) {
      const auto state = co_await asio::this_coro::cancellation_state;
      if (StopView::stage(state) != Stopping::no) co_return false;
      const auto now = std::chrono::steady_clock::now();
      if (!writes_behind()) {
        deadline.reset();
      } else if (!deadline || socket.sent_bytes() != sent) {
        // Bytes sent are counted, not the fall of unsent ones: answers that came meanwhile
        // would hide a send that went out.
        deadline = now + config_.write_timeout;
      } else if (now >= *deadline) {
        co_return false;
      }
      sent = socket.sent_bytes();
      // Answers held back wait for the reader; this reader waits for them.
      socket.flush();
      reader_wake_.expires_at(deadline.value_or(asio::steady_timer::time_point::max()));
      waiting_for_room_ = true;
      co_await reader_wake_.async_wait(use_tuple);
      waiting_for_room_ = false;
    }
    co_return !closed_ && !socket.failed();
  }

  void wake_reader() {
    if (waiting_for_room_) reader_wake_.cancel();
  }

  // Until every call begun has ended; the server's last stage cancels them.
  asio::awaitable<void> wait_for_calls() {
    bool cancelled = false;
    while (computing_ > 0) {
      const auto state = co_await asio::this_coro::cancellation_state;
      if (!cancelled && StopView::stage(state) == Stopping::ending) {
        calls_->emit(end_stage);
        cancelled = true;
      }
      reader_wake_.expires_at(asio::steady_timer::time_point::max());
      waiting_for_room_ = true;
      co_await reader_wake_.async_wait(use_tuple);
      waiting_for_room_ = false;
    }
  }

  // The server stops: the calls begun are answered, then the close frame goes after them,
  // without waiting for the peer's. Beast's stream gave up its read to the stop and may write
  // no frame of its own any more: the close frame is ours, behind the answers in the same
  // buffer. Only the last stage, or the write time-out, cuts this short.
  asio::awaitable<void> go_away() {
    going_away_ = true;
    websocket::stream_base::timeout quiet = timeout_;
    quiet.idle_timeout = websocket::stream_base::none();
    quiet.keep_alive_pings = false;
    ws_.set_option(quiet);
    auto& socket = ws_.next_layer();
    while (computing_ > 0 && !socket.failed()) {
      reader_wake_.expires_at(asio::steady_timer::time_point::max());
      waiting_for_room_ = true;
      co_await reader_wake_.async_wait(use_tuple);
      waiting_for_room_ = false;
      const auto state = co_await asio::this_coro::cancellation_state;
      if (StopView::stage(state) == Stopping::ending) co_return;
    }
    if (socket.failed()) co_return;
    socket.send_message(going_away_close, {});
    socket.after_flush([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->flushed_ = true;
        self->reader_wake_.cancel();
      }
    });
    reader_wake_.expires_after(config_.write_timeout);
    while (!flushed_) {
      auto [ec] = co_await reader_wake_.async_wait(use_tuple);
      if (!ec) co_return;  // the peer took nothing for the write time-out
      const auto state = co_await asio::this_coro::cancellation_state;
      if (StopView::stage(state) == Stopping::ending) co_return;
    }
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
  websocket::stream<WriteBehindSocket> ws_;
  websocket::stream_base::timeout timeout_{};
  asio::steady_timer reader_wake_;
  bool waiting_for_room_ = false;
  // Shared by this connection's exchanges, which hold the session until they end.
  InFlight in_flight_;
  std::size_t computing_ = 0;
  // The coroutines of asynchronous calls, which the server's last stage cancels.
  std::shared_ptr<TaskGroup> calls_ = std::make_shared<TaskGroup>();
  bool closed_ = false;
  bool going_away_ = false;
  bool flushed_ = false;
};

}  // namespace

asio::awaitable<void> serve_websocket(std::shared_ptr<Server> server, StopView& stop,
                                      tcp::socket socket,
                                      beast::http::request<beast::http::string_body> upgrade) {
  auto session = std::make_shared<Session>(std::move(server), stop, std::move(socket));
  co_await session->run(upgrade);
}

}  // namespace quillkit::jsonrpc::detail
