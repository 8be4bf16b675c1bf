#include "net/websocket.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillkit::nostrclient {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using SteadyClock = asio::steady_timer::clock_type;

// Beast's stream deadline counts from when it is set, so a long message still trickling out to
// a slow reader would hit it. The transport instead notes when it last wrote a byte, and the
// write watch counts the deadline from there.
class WriteProgress {
 public:
  [[nodiscard]] SteadyClock::time_point last_write() const { return last_write_; }

 private:
  friend class beast::rate_policy_access;
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  [[nodiscard]] static std::size_t available_read_bytes() { return kUnlimited; }
  [[nodiscard]] static std::size_t available_write_bytes() { return kUnlimited; }
  static void transfer_read_bytes(std::size_t) {}
  void transfer_write_bytes(std::size_t n) {
    if (n > 0) last_write_ = SteadyClock::now();
  }
  static void on_timer() {}

  SteadyClock::time_point last_write_{};
};

// The dynamic buffer Beast reads a message into is the very string that read() hands on, so that
// a message of many megabytes is held once, not once in a read buffer and again in its copy.
// Beast asks for room for the rest of a frame at once, when its header has come; bytes already
// made room for are not zeroed again, as asio's string buffer does after every partial read.
class MessageBuffer {
 public:
  using const_buffers_type = asio::const_buffer;
  using mutable_buffers_type = asio::mutable_buffer;

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t max_size() const { return max_size_; }
  [[nodiscard]] std::size_t capacity() const { return text_.capacity(); }
  [[nodiscard]] const_buffers_type data() const { return {text_.data(), size_}; }

  // Beast turns the exception into its buffer_overflow error; its own message limit comes first.
  mutable_buffers_type prepare(std::size_t n) {
    if (n > max_size_ - size_) throw std::length_error("message buffer overflow");
    const std::size_t needed = size_ + n;
    // A message sent in many frames would grow by doubling, each step a fresh block, a copy and
    // the old block beside the new one. Past a mebibyte the room for the largest message is
    // taken at once instead: a block that large is mapped apart, and its untouched pages cost
    // no memory.
    if (needed > text_.capacity() && needed > kLargeMessage) text_.reserve(max_size_);
    if (text_.size() < needed) text_.resize(needed);
    return {text_.data() + size_, n};
  }
  void commit(std::size_t n) { size_ += std::min(n, text_.size() - size_); }
  void consume(std::size_t n) {
    n = std::min(n, size_);
    text_.erase(0, n);
    size_ -= n;
  }

  // Starts a message of at most `max_size` bytes; take() left nothing of the one before.
  void start(std::size_t max_size) {
    size_ = 0;
    max_size_ = max_size;
  }
  // The buffer goes with the text, a read that failed included: nothing of a large message
  // stays behind with the connection.
  [[nodiscard]] std::string take() {
    text_.resize(size_);
    size_ = 0;
    return std::exchange(text_, {});
  }

 private:
  static constexpr std::size_t kLargeMessage = 1024 * 1024;

  std::string text_;  // the bytes read, then room prepared for the rest
  std::size_t size_ = 0;
  std::size_t max_size_ = 0;
};

using Transport = beast::basic_stream<tcp, asio::any_io_executor, WriteProgress>;
using PlainStream = websocket::stream<Transport>;
using TlsStream = websocket::stream<beast::ssl_stream<Transport>>;

WebSocketError failure(WebSocketErrorKind kind, const beast::error_code& ec) {
  return {kind, ec == beast::error::timeout ? std::string("timed out") : ec.message()};
}

// The URL writes an IPv6 host in brackets; look-ups and certificates want it bare.
std::string bare_host(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

bool is_ip_literal(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<WebSocket::Impl> {
  explicit Impl(const asio::any_io_executor& executor)
      : executor(executor), idle_timer(executor), write_timer(executor) {}

  asio::any_io_executor executor;
  std::shared_ptr<TlsContext> tls_context;
  WebSocketLimits limits;
  std::shared_ptr<tcp::resolver> resolver;
  std::unique_ptr<PlainStream> plain;
  std::unique_ptr<TlsStream> tls;
  MessageBuffer incoming;
  // The closing handshake is a write too, and a stream takes one write at a time: a close that
  // finds a message on its way cuts the connection instead, and no write starts once closing.
  // Before the opening handshake has finished (a look-up, connect or handshake is reading and
  // writing) there is nothing to close politely: the caller's cancel cuts the attempt.
  bool open = false;
  bool writing = false;
  bool closing = false;

  // Runs `fn` on whichever stream this connection uses.
  template <typename Fn>
  decltype(auto) visit(Fn&& fn) {
    return tls ? fn(*tls) : fn(*plain);
  }

  // Beast's own idle time-out re-arms a timer on every read: on a busy connection a timer
  // cancellation, a wake-up of the reactor and one more handler per message, more than the
  // message itself costs. This timer ticks once every half of the idle time instead. A tick that
  // finds nothing heard since the one before pings the peer; the next such tick cuts the
  // connection, and the pending read reports the time-out.
  asio::steady_timer idle_timer;
  std::uint64_t heard = 0;  // messages and control frames read
  std::uint64_t heard_at_tick = 0;
  std::size_t buffered_at_tick = 0;  // a long message arriving is heard too
  bool pinged = false;
  bool ping_in_flight = false;
  bool timed_out = false;

  void watch_idle() {
    idle_timer.expires_after(limits.idle_timeout / 2);
    idle_timer.async_wait([weak = weak_from_this()](const beast::error_code& ec) {
      if (auto self = weak.lock(); self && !ec) self->idle_tick();
    });
  }

  void idle_tick() {
    if (closing) return;  // the closing handshake has a bound of its own
    const bool news = heard != heard_at_tick || incoming.size() != buffered_at_tick;
    heard_at_tick = heard;
    buffered_at_tick = incoming.size();
    if (news) {
      pinged = false;
    } else if (pinged) {
      timed_out = true;
      return cut();
    } else {
      pinged = true;
      ping();
    }
    watch_idle();
  }

  void ping() {
    if (ping_in_flight) return;
    ping_in_flight = true;
    visit([&](auto& ws) {
      ws.async_ping({}, [weak = weak_from_this()](const beast::error_code&) {
        if (auto self = weak.lock()) self->ping_in_flight = false;
      });
    });
  }

  // A peer that keeps talking but stops reading never trips the idle watch; this one runs while
  // a message waits to be written and cuts the connection once no byte has gone out for the
  // write time-out. It is armed once per time-out at most, not once per message.
  asio::steady_timer write_timer;
  bool write_watched = false;
  SteadyClock::time_point write_began{};

  void watch_write() {
    write_began = SteadyClock::now();
    if (write_watched) return;
    write_watched = true;
    arm_write_watch(write_began + limits.write_timeout);
  }

  void arm_write_watch(SteadyClock::time_point deadline) {
    write_timer.expires_at(deadline);
    write_timer.async_wait([weak = weak_from_this()](const beast::error_code& ec) {
      if (auto self = weak.lock(); self && !ec) self->write_tick();
    });
  }

  void write_tick() {
    if (!writing) {
      write_watched = false;
      return;
    }
    const auto last_write =
        visit([](auto& ws) { return beast::get_lowest_layer(ws).rate_policy().last_write(); });
    const auto deadline = std::max(write_began, last_write) + limits.write_timeout;
    if (SteadyClock::now() < deadline) return arm_write_watch(deadline);
    timed_out = true;
    cut();
  }

  // Ends the connection at once: whatever is in flight fails.
  void cut() {
    idle_timer.cancel();
    write_timer.cancel();
    if (!plain && !tls) return;
    visit([](auto& ws) {
      beast::error_code ignored;
      auto& socket = beast::get_lowest_layer(ws).socket();
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    });
  }

  [[nodiscard]] asio::awaitable<std::expected<tcp::resolver::results_type, WebSocketError>> resolve(
      const Endpoint& endpoint) {
    // The resolver has no time-out of its own: a timer cancels it.
    asio::steady_timer guard(executor, limits.connect_timeout);
    guard.async_wait([resolver = resolver](const beast::error_code& ec) {
      if (!ec) resolver->cancel();
    });
    auto [ec, results] = co_await resolver->async_resolve(bare_host(endpoint.host),
                                                          std::to_string(endpoint.port), kTuple);
    bool timed_out = guard.expiry() <= asio::steady_timer::clock_type::now();
    guard.cancel();
    if (ec)
      co_return std::unexpected(
          failure(WebSocketErrorKind::LookupFailed, timed_out ? beast::error::timeout : ec));
    co_return results;
  }

  template <typename Stream>
  [[nodiscard]] asio::awaitable<std::expected<void, WebSocketError>> handshake(
      Stream& ws, const Endpoint& endpoint) {
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = limits.handshake_timeout;
    timeout.idle_timeout = websocket::stream_base::none();
    timeout.keep_alive_pings = false;
    ws.set_option(timeout);
    ws.control_callback([this](websocket::frame_type, beast::string_view) { ++heard; });
    ws.read_message_max(limits.max_message);
    ws.auto_fragment(false);
    bool default_port = endpoint.port == (endpoint.tls ? 443 : 80);
    std::string host =
        default_port ? endpoint.host : endpoint.host + ":" + std::to_string(endpoint.port);
    auto [ec] = co_await ws.async_handshake(host, endpoint.target, kTuple);
    if (ec) co_return std::unexpected(failure(WebSocketErrorKind::HandshakeFailed, ec));
    open = true;
    watch_idle();
    co_return std::expected<void, WebSocketError>{};
  }

  [[nodiscard]] asio::awaitable<std::expected<void, WebSocketError>> tls_handshake(
      const Endpoint& endpoint) {
    auto& ssl = tls->next_layer();
    std::string host = bare_host(endpoint.host);
    // SNI names a host, never an address (RFC 6066).
    if (!is_ip_literal(host) && SSL_set_tlsext_host_name(ssl.native_handle(), host.c_str()) != 1)
      co_return std::unexpected(WebSocketError{WebSocketErrorKind::ServerNameRefused, {}});
    ssl.set_verify_mode(asio::ssl::verify_peer);
    ssl.set_verify_callback(asio::ssl::host_name_verification(host));
    beast::get_lowest_layer(*tls).expires_after(limits.handshake_timeout);
    auto [ec] = co_await ssl.async_handshake(asio::ssl::stream_base::client, kTuple);
    if (ec) co_return std::unexpected(failure(WebSocketErrorKind::TlsHandshakeFailed, ec));
    co_return std::expected<void, WebSocketError>{};
  }
};

std::string WebSocketError::message() const {
  switch (kind) {
    case WebSocketErrorKind::TlsUnavailable:
      return "TLS is not available";
    case WebSocketErrorKind::LookupFailed:
      return "name look-up failed: " + cause;
    case WebSocketErrorKind::ConnectFailed:
      return "connect failed: " + cause;
    case WebSocketErrorKind::ServerNameRefused:
      return "TLS set-up failed: server name refused";
    case WebSocketErrorKind::TlsHandshakeFailed:
      return "TLS handshake failed: " + cause;
    case WebSocketErrorKind::HandshakeFailed:
      return "WebSocket handshake failed: " + cause;
    case WebSocketErrorKind::ConnectionLost:
      return "connection lost: " + cause;
    case WebSocketErrorKind::Closing:
      return "send failed: connection closing";
    case WebSocketErrorKind::SendFailed:
      return "send failed: " + cause;
  }
  return cause;
}

WebSocket::WebSocket(asio::any_io_executor executor, std::shared_ptr<TlsContext> tls,
                     WebSocketLimits limits)
    : impl_(std::make_shared<Impl>(executor)) {
  impl_->tls_context = std::move(tls);
  impl_->limits = limits;
  impl_->resolver = std::make_shared<tcp::resolver>(executor);
}

// The idle timer's and a ping's handlers hold the connection only weakly: it ends here.
WebSocket::~WebSocket() {
  impl_->cut();
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::connect(Endpoint endpoint) {
  auto& impl = *impl_;
  if (endpoint.tls) {
    if (!impl.tls_context)
      co_return std::unexpected(WebSocketError{WebSocketErrorKind::TlsUnavailable, {}});
    impl.tls = std::make_unique<TlsStream>(impl.executor, impl.tls_context->get());
  } else {
    impl.plain = std::make_unique<PlainStream>(impl.executor);
  }
  auto results = co_await impl.resolve(endpoint);
  if (!results) co_return std::unexpected(results.error());

  auto& lowest = impl.visit([](auto& ws) -> Transport& { return beast::get_lowest_layer(ws); });
  lowest.expires_after(impl.limits.connect_timeout);
  auto [ec, peer] = co_await lowest.async_connect(*results, kTuple);
  if (ec) co_return std::unexpected(failure(WebSocketErrorKind::ConnectFailed, ec));
  lowest.socket().set_option(tcp::no_delay(true), ec);

  if (endpoint.tls) {
    auto secured = co_await impl.tls_handshake(endpoint);
    if (!secured) co_return secured;
    co_return co_await impl.handshake(*impl.tls, endpoint);
  }
  co_return co_await impl.handshake(*impl.plain, endpoint);
}

asio::awaitable<std::expected<std::string, WebSocketError>> WebSocket::read() {
  auto& impl = *impl_;
  impl.incoming.start(impl.limits.max_message);
  auto [ec, n] =
      co_await impl.visit([&](auto& ws) { return ws.async_read(impl.incoming, kTuple); });
  auto text = impl.incoming.take();
  if (ec)
    co_return std::unexpected(
        failure(WebSocketErrorKind::ConnectionLost, impl.timed_out ? beast::error::timeout : ec));
  ++impl.heard;
  co_return text;
}

asio::awaitable<std::expected<void, WebSocketError>> WebSocket::write(std::string_view text) {
  auto& impl = *impl_;
  if (impl.closing) co_return std::unexpected(WebSocketError{WebSocketErrorKind::Closing, {}});
  impl.writing = true;
  impl.watch_write();
  auto [ec, n] = co_await impl.visit([&](auto& ws) {
    ws.text(true);
    return ws.async_write(asio::buffer(text.data(), text.size()), kTuple);
  });
  impl.writing = false;
  if (ec)
    co_return std::unexpected(
        failure(WebSocketErrorKind::SendFailed, impl.timed_out ? beast::error::timeout : ec));
  co_return std::expected<void, WebSocketError>{};
}

asio::awaitable<void> WebSocket::close() {
  auto& impl = *impl_;
  if (!impl.open || impl.writing || impl.closing) co_return;
  impl.closing = true;
  // A relay that does not answer the close is cut by the handshake time-out; either way the
  // connection is over, so the outcome does not matter.
  co_await impl.visit(
      [](auto& ws) { return ws.async_close(websocket::close_code::normal, kTuple); });
}

void WebSocket::cancel() {
  impl_->resolver->cancel();
  impl_->cut();
}

}  // namespace quillkit::nostrclient
