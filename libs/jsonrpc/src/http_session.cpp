#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <charconv>
#include <optional>
#include <string_view>

#include "access.hpp"
#include "exchange.hpp"
#include "sessions.hpp"
#include "wire.hpp"

namespace quillkit::jsonrpc::detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

// g++ 12 destroys a temporary with a destructor twice when it is part of a co_await
// expression: answers, requests and shared pointers are named before they are awaited on.

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view json_type = "application/json; charset=utf-8";
constexpr std::string_view text_type = "text/plain";
constexpr std::size_t header_limit = 16 * 1024;
constexpr std::size_t read_size = 16 * 1024;

struct Answer {
  unsigned status;
  std::string_view content_type;
  std::string body;
  // The connection ends after this answer whatever the request asked for.
  bool closes = false;
  // One more header line, without its line end, or empty.
  std::string_view extra_header = {};
};

std::string_view status_line(unsigned status) {
  switch (status) {
    case 200:
      return "HTTP/1.1 200 OK\r\n";
    case 400:
      return "HTTP/1.1 400 Bad Request\r\n";
    case 403:
      return "HTTP/1.1 403 Forbidden\r\n";
    case 405:
      return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 413:
      return "HTTP/1.1 413 Payload Too Large\r\n";
    case 415:
      return "HTTP/1.1 415 Unsupported Media Type\r\n";
    case 426:
      return "HTTP/1.1 426 Upgrade Required\r\n";
    case 429:
      return "HTTP/1.1 429 Too Many Requests\r\n";
    default:
      return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

// The head is written by hand: it is the same few fields every time, and a small call should
// not build a field container per response.
std::string head(const Answer& answer, bool keep_alive, bool http10) {
  std::string out;
  out.reserve(128);
  out += status_line(answer.status);
  out += "Content-Type: ";
  out += answer.content_type;
  out += "\r\nContent-Length: ";
  std::array<char, 24> digits{};
  auto end = std::to_chars(digits.data(), digits.data() + digits.size(), answer.body.size()).ptr;
  out.append(digits.data(), end);
  out += "\r\n";
  if (!answer.extra_header.empty()) {
    out += answer.extra_header;
    out += "\r\n";
  }
  if (!keep_alive) {
    out += "Connection: close\r\n";
  } else if (http10) {
    out += "Connection: keep-alive\r\n";
  }
  out += "\r\n";
  return out;
}

// Writes at once when the socket can take it all, which it nearly always can: only what is
// left over goes through an asynchronous write. An answer to HEAD has its head alone: a body
// would be read as the start of the next answer on a kept connection.
asio::awaitable<bool> send(beast::tcp_stream& stream, const Answer& answer, bool keep_alive,
                           bool http10, std::chrono::milliseconds timeout, bool head_only = false) {
  const std::string text = head(answer, keep_alive, http10);
  const std::string_view body = head_only ? std::string_view{} : std::string_view(answer.body);
  std::array<asio::const_buffer, 2> buffers{asio::buffer(text), asio::buffer(body)};
  const std::size_t total = text.size() + body.size();
  boost::system::error_code ec;
  std::size_t written = stream.socket().write_some(buffers, ec);
  if (ec && ec != asio::error::would_block) co_return false;
  if (written == total) co_return true;
  if (written < text.size()) {
    buffers[0] += written;
  } else {
    buffers[1] += written - text.size();
    buffers[0] = asio::const_buffer();
  }
  stream.expires_after(timeout);
  auto [write_ec, n] = co_await asio::async_write(stream, buffers, use_tuple);
  co_return !write_ec;
}

// Closing with unread input makes the kernel reset the connection, and the peer may then never
// see the answer that explains why: stop sending, read what is still coming, then close.
asio::awaitable<void> linger_close(beast::tcp_stream& stream, std::chrono::milliseconds timeout) {
  boost::system::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(timeout);
  std::array<char, 16 * 1024> sink;
  while (!ec) {
    std::size_t n = 0;
    std::tie(ec, n) = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
  }
}

// application/json with or without parameters (charset=utf-8), and the two older names that
// JSON-RPC clients still send.
bool is_json_content_type(std::string_view value) {
  std::string_view media = value.substr(0, value.find(';'));
  const auto first = media.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  media = media.substr(first, media.find_last_not_of(" \t") - first + 1);
  return beast::iequals(media, "application/json") ||
         beast::iequals(media, "application/json-rpc") ||
         beast::iequals(media, "application/jsonrequest");
}

Answer bad_request() {
  return {400, text_type, "Bad Request", true};
}

Answer too_big(std::size_t limit) {
  return {413, json_type, wire::error_response(wire::kNullId, wire::request_too_big_error(limit))};
}

std::optional<std::string_view> field(const http::request<http::string_body>& request,
                                      http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string_view(found->value());
}

// An upgrade that the WebSocket handshake would refuse is answered here, as RFC 6455 section
// 4.2.2 asks, in plain text like every other refusal.
std::optional<Answer> handshake_refusal(const http::request<http::string_body>& request) {
  const auto key = field(request, http::field::sec_websocket_key);
  if (!field(request, http::field::host) || !key || key->empty() || key->size() > 24) {
    return Answer{400, text_type, "A WebSocket upgrade needs Host and Sec-WebSocket-Key", true};
  }
  if (field(request, http::field::sec_websocket_version) != "13") {
    return Answer{426, text_type, "WebSocket version 13 is required", true,
                  "Sec-WebSocket-Version: 13"};
  }
  return std::nullopt;
}

// A body whose length the head leaves unknown (a Transfer-Encoding that does not end in
// chunked, RFC 9112 section 6.3), or a head naming two hosts (section 3.2): the stream can no
// longer be trusted to be in step, and whatever follows must not be read as a request.
bool framing_broken(const http::request_parser<http::string_body>& parser) {
  const auto& request = parser.get();
  if (request.count(http::field::host) > 1) return true;
  return request.count(http::field::transfer_encoding) != 0 && !parser.chunked();
}

// What a request's head alone decides: an answer without reading the body, or none. A head
// whose framing is broken is answered as the parser's own errors are; who may call comes next,
// so that a refused caller learns nothing of what else the server checks, and a WebSocket
// upgrade is refused before it becomes one.
std::optional<Answer> refusal(const http::request_parser<http::string_body>& parser) {
  const auto& request = parser.get();
  if (framing_broken(parser)) return bad_request();
  const auto access =
      access_refusal(field(request, http::field::origin), field(request, http::field::host));
  if (access == AccessRefusal::Origin) {
    return Answer{403, text_type, "Origin not allowed", true};
  }
  if (access == AccessRefusal::Host) {
    return Answer{403, text_type, "Host not allowed", true};
  }
  if (beast::websocket::is_upgrade(request)) return handshake_refusal(request);
  if (request.method() != http::verb::post) {
    return Answer{405, text_type, "Used HTTP Method is not allowed. POST is required\n"};
  }
  if (!is_json_content_type(request[http::field::content_type])) {
    return Answer{415, text_type,
                  "Supplied content type is not allowed. Content-Type: application/json is "
                  "required"};
  }
  return std::nullopt;
}

// One HTTP connection: requests one after the other, each read, checked and answered, until
// the peer closes, a time-out, a refusal that ends it, a stop, or an upgrade hands the socket on.
class HttpSession {
 public:
  HttpSession(std::shared_ptr<Server> server, StopView& stop, tcp::socket socket)
      : server_(std::move(server)),
        config_(server_->config()),
        stop_(stop),
        stream_(std::move(socket)) {
    boost::system::error_code ignored;
    stream_.socket().non_blocking(true, ignored);
  }

  asio::awaitable<void> run() {
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(header_limit);
      parser.body_limit(config_.max_request_bytes);
      std::optional<Answer> refused;
      if (!co_await read(parser, refused)) co_return;
      if (!refused && beast::websocket::is_upgrade(parser.get())) {
        co_await upgrade(parser);
        co_return;
      }
      if (!co_await answer(parser, refused)) co_return;
    }
  }

 private:
  // Reads one request: its head, and its body unless the head alone is refused. False when the
  // connection is over (its end, a time-out, a stop, or a request the server has already
  // answered).
  asio::awaitable<bool> read(http::request_parser<http::string_body>& parser,
                             std::optional<Answer>& refused) {
    // Waiting for a request to begin is idle time; once it has begun it must arrive whole.
    bool begun = buffer_.size() != 0;
    stream_.expires_after(begun ? config_.request_timeout : config_.idle_timeout);
    bool head_checked = false;
    while (!parser.is_done()) {
      if (buffer_.size() != 0) {
        boost::system::error_code ec;
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == http::error::body_limit || (ec && ec != http::error::need_more)) {
          // Too big, or not HTTP at all: say so once, then go.
          const bool big = ec == http::error::body_limit;
          const Answer answer = big ? too_big(config_.max_request_bytes) : bad_request();
          if (co_await send(stream_, answer, false, false, config_.write_timeout)) {
            co_await linger_close(stream_, big ? config_.request_timeout : config_.write_timeout);
          }
          co_return false;
        }
        if (!ec && !head_checked && parser.is_header_done()) {
          head_checked = true;
          refused = refusal(parser);
          if (refused || beast::websocket::is_upgrade(parser.get())) co_return true;
          parser.eager(true);
          if (!co_await continue_if_asked(parser)) co_return false;
        }
        if (!ec && used != 0) continue;
      }
      // A stop drops a request not yet read whole, unanswered.
      const auto state = co_await asio::this_coro::cancellation_state;
      if (StopView::stage(state) != Stopping::no) co_return false;
      const auto reading = stop_.reading();
      auto [read_ec, n] = co_await stream_.async_read_some(buffer_.prepare(read_size), use_tuple);
      if (read_ec) co_return false;
      buffer_.commit(n);
      if (!begun) {
        begun = true;
        stream_.expires_after(config_.request_timeout);
      }
    }
    co_return true;
  }

  asio::awaitable<bool> continue_if_asked(const http::request_parser<http::string_body>& parser) {
    if (parser.is_done() || !beast::iequals(parser.get()[http::field::expect], "100-continue")) {
      co_return true;
    }
    static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_.expires_after(config_.write_timeout);
    auto [ec, n] = co_await asio::async_write(stream_, asio::buffer(go_on), use_tuple);
    stream_.expires_after(config_.request_timeout);
    co_return !ec;
  }

  // The WebSocket session takes the socket, on the executor it already has, inside this same
  // coroutine: the connection's cancellation signal goes on reaching whoever owns the socket.
  // That executor runs one handler at a time, so the session's reader, writes and Beast's timer
  // need no strand.
  asio::awaitable<void> upgrade(http::request_parser<http::string_body>& parser) {
    stream_.expires_never();
    tcp::socket socket = stream_.release_socket();
    auto request = parser.release();
    auto server = server_;
    co_await serve_websocket(std::move(server), stop_, std::move(socket), std::move(request));
  }

  // Answers a request read whole, or refused by its head. False when the connection ends.
  asio::awaitable<bool> answer(http::request_parser<http::string_body>& parser,
                               const std::optional<Answer>& refused) {
    auto& request = parser.get();
    const bool http10 = request.version() == 10;
    bool keep_alive = request.keep_alive();
    if (refused) {
      // A body we will not read leaves the stream out of step: the connection cannot go on.
      keep_alive = keep_alive && parser.is_done() && !refused->closes;
      const bool head_only = request.method() == http::verb::head;
      if (!co_await send(stream_, *refused, keep_alive, http10, config_.write_timeout, head_only)) {
        co_return false;
      }
      if (!keep_alive) co_await linger_close(stream_, config_.request_timeout);
      co_return keep_alive;
    }

    stream_.expires_never();  // a method may take its time
    Exchange exchange(server_->methods(), std::move(request.body()), config_.max_response_bytes);
    if (!exchange.settled()) co_await exchange.run_pending();
    Reply reply = std::move(exchange).reply();
    // A call begun before the stop is answered, and is the connection's last.
    const auto state = co_await asio::this_coro::cancellation_state;
    const Stopping stopping = StopView::stage(state);
    if (stopping == Stopping::ending) co_return false;
    keep_alive = keep_alive && stopping == Stopping::no;
    const Answer answer{reply.parse_error ? 400u : 200u, json_type, std::move(reply.body)};
    if (!co_await send(stream_, answer, keep_alive, http10, config_.write_timeout)) {
      co_return false;
    }
    if (!keep_alive) co_await linger_close(stream_, config_.write_timeout);
    co_return keep_alive;
  }

  std::shared_ptr<Server> server_;
  const ServerConfig& config_;
  StopView& stop_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

}  // namespace

asio::awaitable<void> refuse_connection(tcp::socket socket, std::chrono::milliseconds timeout) {
  // send() writes at once what the socket takes: on a blocking socket a peer that does not read
  // would hold the executor there.
  boost::system::error_code ignored;
  socket.non_blocking(true, ignored);
  beast::tcp_stream stream(std::move(socket));
  const Answer answer{429, text_type, "Too many connections. Please try again later."};
  if (co_await send(stream, answer, false, false, timeout)) co_await linger_close(stream, timeout);
}

asio::awaitable<void> serve_connection(std::shared_ptr<Server> server, tcp::socket socket) {
  StopView stop;
  co_await stop.attach();
  HttpSession session(std::move(server), stop, std::move(socket));
  co_await session.run();
}

}  // namespace quillkit::jsonrpc::detail
