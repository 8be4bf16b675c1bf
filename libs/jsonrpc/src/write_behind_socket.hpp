#pragma once

// The TCP socket under a WebSocket session, with its writes held back until the session is
// about to wait for the peer. A pipelined run of quick calls then sends its answers together,
// in one system call, instead of one each, which on loopback costs more than the call itself.
// Beast's own frames (pong, ping, close) go through the same buffer and keep their order.
//
// The rule: whatever is written is copied into the buffer and completes at once; the buffer
// goes out when a read of the socket starts, when a write arrives while a read is already
// waiting (an answer that a suspended method produced, or a ping), and when it grows past a
// high-water mark, at which point writes wait for it to drain. Used only on the session's
// strand, which is the socket's executor.

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace quillfen::jsonrpc::detail {

class WriteBehindSocket {
 public:
  using executor_type = boost::asio::ip::tcp::socket::executor_type;
  using next_layer_type = boost::asio::ip::tcp::socket;

  explicit WriteBehindSocket(boost::asio::ip::tcp::socket socket)
      : core_(std::make_shared<Core>(std::move(socket))) {}
  WriteBehindSocket(WriteBehindSocket&&) = default;
  ~WriteBehindSocket() {
    // A flush still under way keeps the core alive; it must not write on after its owner.
    if (core_) {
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
          if (!core->pending.empty() && !core->flushing) core->flush();
          core->reading = true;
          core->socket.async_read_some(
              buffers, [core, handler = std::move(handler)](boost::system::error_code ec,
                                                            std::size_t n) mutable {
                core->reading = false;
                std::move(handler)(ec, n);
              });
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

  // Runs `then` once everything held back has been sent, or sending has failed.
  template <class Handler>
  void after_flush(Handler then) {
    if (!core_->pending.empty() && !core_->flushing) core_->flush();
    if (!core_->flushing) {
      boost::asio::post(get_executor(), std::move(then));
    } else {
      core_->after_flush = Core::erase(std::move(then));
    }
  }

 private:
  struct Core : std::enable_shared_from_this<Core> {
    explicit Core(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}

    // Handlers are move-only; std::function wants a copy. Every call is made on the strand, so
    // the handler's own executor is not needed to get there.
    template <class Handler>
    static auto erase(Handler handler) {
      auto held = std::make_shared<Handler>(std::move(handler));
      return [held](auto&&... args) { std::move (*held)(std::forward<decltype(args)>(args)...); };
    }

    template <class ConstBuffers, class Handler>
    void gather(const ConstBuffers& buffers, Handler handler) {
      const std::size_t size = boost::asio::buffer_size(buffers);
      if (failure) {
        complete(std::move(handler), 0);
        return;
      }
      for (auto it = boost::asio::buffer_sequence_begin(buffers);
           it != boost::asio::buffer_sequence_end(buffers); ++it) {
        const boost::asio::const_buffer piece(*it);
        pending.append(static_cast<const char*>(piece.data()), piece.size());
      }
      const bool over = pending.size() > high_water;
      if ((reading || over) && !flushing) flush();
      if (over) {
        parked = erase(std::move(handler));
        parked_size = size;
      } else {
        complete(std::move(handler), size);
      }
    }

    template <class Handler>
    void complete(Handler handler, std::size_t size) {
      boost::asio::post(
          socket.get_executor(),
          boost::beast::bind_front_handler(std::move(handler), failure, failure ? 0 : size));
    }

    void flush() {
      flushing = true;
      sending.swap(pending);
      boost::asio::async_write(socket, boost::asio::buffer(sending),
                               [self = shared_from_this()](boost::system::error_code ec,
                                                           std::size_t) { self->sent(ec); });
    }

    void sent(boost::system::error_code ec) {
      sending.clear();
      if (ec) {
        failure = ec;
        pending.clear();
      }
      if (parked && (failure || pending.size() <= high_water)) {
        complete(std::exchange(parked, nullptr), parked_size);
      }
      if (!failure && !pending.empty() && (reading || parked || after_flush)) {
        flush();
        return;
      }
      flushing = false;
      if (after_flush && (failure || pending.empty())) {
        boost::asio::post(socket.get_executor(), std::exchange(after_flush, nullptr));
      }
    }

    static constexpr std::size_t high_water = 256 * 1024;
    boost::asio::ip::tcp::socket socket;
    std::string pending;
    std::string sending;
    bool flushing = false;
    bool reading = false;
    boost::system::error_code failure;
    std::function<void(boost::system::error_code, std::size_t)> parked;
    std::size_t parked_size = 0;
    std::function<void()> after_flush;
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

}  // namespace quillfen::jsonrpc::detail
