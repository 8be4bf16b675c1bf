#pragma once

// The TCP socket under a WebSocket session, with its writes held back until the session is
// about to wait for the peer. A pipelined run of quick calls then sends its answers together,
// in one system call, instead of one each, which on loopback costs more than the call itself.
// The session's messages are framed by the session and appended here whole; Beast's own frames
// (pong, ping, close) go through the same buffer as writes and keep their order.
//
// The rule: whatever is written or appended is copied into the buffer at once; the buffer goes
// out when a read of the socket starts, when the session asks for it, and when it grows past a
// high-water mark (past which Beast's writes also wait for it to drain); once a send is under
// way, whatever was held meanwhile goes out when it completes. Used only on the socket's
// executor, which runs the session's handlers one at a time.
//
// What it is worth, against Beast's own `async_write` of one answer at a time from a bounded
// queue (bench/jsonrpc/beast_websocket_session.cpp, with the same bounds and time-out), under
// the same load in the same run: "system.ping" over WebSocket, 64 connections with 16 requests
// in flight each, 4 server threads, 5 rounds of 5 s in turn. Medians, 2026-12-16, 8 cores of
// which the run had 4, with other builds running on the machine:
//   write-behind 857,805 messages/s, Beast's writes 174,000 messages/s; per round 3.90x to
//   5.40x, median 4.74x (an earlier run the same hour: 709,173 against 141,942, 5.00x).
//   cmake --preset bench && cmake --build --preset bench
//   taskset -c 4-7 bench/jsonrpc/run.sh        # the "write-behind WebSocket / Beast" line

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quillkit::jsonrpc::detail {

class WriteBehindSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using next_layer_type = boost::asio::ip::tcp::socket;

  explicit WriteBehindSocket(boost::asio::ip::tcp::socket socket)
      : core_(std::make_shared<Core>(std::move(socket))) {}
  WriteBehindSocket(WriteBehindSocket&&) = default;
  ~WriteBehindSocket() {
    // A flush still under way keeps the core alive; it must not write on, or call back, after
    // its owner.
    if (core_) {
      core_->on_sent = nullptr;
      boost::system::error_code ignored;
      core_->socket.close(ignored);
    }
  }

  executor_type get_executor() noexcept { return core_->socket.get_executor(); }
  next_layer_type& next_layer() { return core_->socket; }

  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [core = core_](auto handler, const MutableBuffers& buffers) {
          core->flush();
          core->reading = true;
          // A stop cancels the read alone: a send under way goes on.
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          core->socket.async_read_some(
              buffers, boost::asio::bind_cancellation_slot(
                           slot, [core, handler = std::move(handler)](boost::system::error_code ec,
                                                                      std::size_t n) mutable {
                             core->reading = false;
                             std::move(handler)(ec, n);
                           }));
        },
        token, buffers);
  }

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code, std::size_t)>(
        [core = core_](auto handler, const ConstBuffers& buffers) {
          core->gather(buffers, std::move(handler));
        },
        token, buffers);
  }

  // Appends one whole message, its frame header first; dropped once sending has failed.
  void send_message(std::string_view header, std::string_view payload) {
    if (core_->failure) return;
    core_->pending.append(header);
    core_->pending.append(payload);
    ++core_->held_messages;
    if (core_->reading || core_->pending.size() > Core::kHighWater) core_->flush();
  }
  // Starts sending what is held, if nothing is being sent.
  void flush() { core_->flush(); }
  // Messages appended that the kernel has not taken yet, and their bytes (Beast's frames too).
  [[nodiscard]] std::size_t unsent_messages() const {
    return core_->held_messages + core_->sending_messages;
  }
  // A send under way holds all of its bytes until it ends, and so counts them all till then.
  [[nodiscard]] std::size_t unsent_bytes() const {
    return core_->pending.size() + core_->sending.size();
  }
  // Every byte the kernel has taken so far: it only grows, so that a send that went out is seen
  // even when answers that came meanwhile leave more unsent than before.
  [[nodiscard]] std::uint64_t sent_bytes() const { return core_->sent_bytes; }
  // The next close frame Beast writes goes out as `frame` instead: Beast echoes a peer's close
  // code as it came, even one that no endpoint may send.
  void replace_close_frame(std::string frame) { core_->close_frame = std::move(frame); }
  [[nodiscard]] bool failed() const { return static_cast<bool>(core_->failure); }
  // Called on the socket's executor whenever the kernel has taken part of a send, or a send has
  // failed.
  void on_sent(std::function<void()> callback) { core_->on_sent = std::move(callback); }

  // Runs `then` once everything held back has been sent, or sending has failed.
  template <class Handler>
  void after_flush(Handler then) {
    core_->flush();
    if (!core_->flushing) {
      boost::asio::post(get_executor(), std::move(then));
    } else {
      core_->after_flush = std::move(then);
    }
  }

 private:
  struct Core : std::enable_shared_from_this<Core> {
    explicit Core(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}

    template <class ConstBuffers, class Handler>
    void gather(const ConstBuffers& buffers, Handler handler) {
      const std::size_t size = boost::asio::buffer_size(buffers);
      if (failure) {
        complete(std::move(handler), 0);
        return;
      }
      if (!close_frame.empty() && starts_close_frame(buffers)) {
        pending.append(std::exchange(close_frame, std::string()));
      } else {
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
          const boost::asio::const_buffer piece(*it);
          pending.append(static_cast<const char*>(piece.data()), piece.size());
        }
      }
      const bool over = pending.size() > kHighWater;
      if (reading || over) flush();
      if (over) {
        parked = std::move(handler);
        parked_size = size;
      } else {
        complete(std::move(handler), size);
      }
    }

    // A server's close frame starts with FIN and opcode 8 (RFC 6455 section 5.5.1).
    template <class ConstBuffers>
    static bool starts_close_frame(const ConstBuffers& buffers) {
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers); ++it) {
        const boost::asio::const_buffer piece(*it);
        if (piece.size() == 0) continue;
        return static_cast<unsigned char>(*static_cast<const char*>(piece.data())) == 0x88;
      }
      return false;
    }

    template <class Handler>
    void complete(Handler handler, std::size_t size) {
      boost::asio::post(
          socket.get_executor(),
          boost::beast::bind_front_handler(std::move(handler), failure, failure ? 0 : size));
    }

    void flush() {
      if (flushing || pending.empty()) return;
      flushing = true;
      sending.swap(pending);
      sending_messages = std::exchange(held_messages, 0);
      write_rest();
    }

    // One write at a time rather than one composed write of the whole: a peer that reads a
    // large send slowly makes progress that the session must see before the send ends.
    void write_rest() {
      socket.async_write_some(boost::asio::buffer(sending) + sending_offset,
                              [self = shared_from_this()](boost::system::error_code ec,
                                                          std::size_t n) { self->wrote(ec, n); });
    }

    void wrote(boost::system::error_code ec, std::size_t n) {
      sent_bytes += n;
      sending_offset += n;
      if (ec || sending_offset == sending.size()) {
        sent(ec);
        return;
      }
      write_rest();
      if (on_sent) on_sent();
    }

    void sent(boost::system::error_code ec) {
      flushing = false;
      // The two buffers trade places on every send: the room of a burst of large answers is
      // let go once it has gone out, not held while the connection idles.
      if (sending.capacity() > 4 * kHighWater) {
        std::string().swap(sending);
      } else {
        sending.clear();
      }
      sending_offset = 0;
      sending_messages = 0;
      if (ec) {
        failure = ec;
        pending.clear();
        held_messages = 0;
      }
      if (parked && (failure || pending.size() <= kHighWater)) {
        complete(std::exchange(parked, nullptr), parked_size);
      }
      if (!failure) flush();
      if (after_flush && !flushing) {
        boost::asio::post(socket.get_executor(), std::exchange(after_flush, nullptr));
      }
      if (on_sent) on_sent();
    }

    static constexpr std::size_t kHighWater = 256 * 1024;
    boost::asio::ip::tcp::socket socket;
    std::string pending;
    std::string sending;
    std::size_t held_messages = 0;     // in `pending`
    std::size_t sending_messages = 0;  // in `sending`
    std::size_t sending_offset = 0;    // of `sending`, already taken by the kernel
    std::uint64_t sent_bytes = 0;
    std::function<void()> on_sent;
    bool flushing = false;
    bool reading = false;
    boost::system::error_code failure;
    // Handlers held here lose their own executors: every call is made on the socket's executor,
    // so they are not needed to get there.
    std::move_only_function<void(boost::system::error_code, std::size_t)> parked;
    std::size_t parked_size = 0;
    std::move_only_function<void()> after_flush;
    std::string close_frame;
  };

  std::shared_ptr<Core> core_;
};

// Beast ends a WebSocket connection through these; the close frame may still be held back.
inline void teardown(boost::beast::role_type role, WriteBehindSocket& socket,
                     boost::system::error_code& ec) {
  boost::beast::websocket::teardown(role, socket.next_layer(), ec);
}

template <class TeardownHandler>
void async_teardown(boost::beast::role_type role, WriteBehindSocket& socket,
                    TeardownHandler&& handler) {
  socket.after_flush([role, &socket, handler = std::forward<TeardownHandler>(handler)]() mutable {
    boost::beast::websocket::async_teardown(role, socket.next_layer(), std::move(handler));
  });
}

}  // namespace quillkit::jsonrpc::detail
