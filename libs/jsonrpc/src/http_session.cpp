#include <fmt/format.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <string_view>

#include "exchange.hpp"
#include "sessions.hpp"
#include "wire.hpp"

namespace quillfen::jsonrpc::detail {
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

struct Answer {
  unsigned status;
  std::string_view content_type;
  std::string body;
};

std::string_view reason(unsigned status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 429:
      return "Too Many Requests";
    default:
      return "Internal Server Error";
  }
}

// The head is written by hand: it is the same few fields every time, and the hot path of a
// small call should not build a field container per response.
asio::awaitable<bool> send(beast::tcp_stream& stream, const Answer& answer, bool keep_alive,
                           bool http10, std::chrono::milliseconds timeout) {
  std::string head =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}\r\n",
                  answer.status, reason(answer.status), answer.content_type, answer.body.size(),
                  !keep_alive ? "Connection: close\r\n"
                  : http10    ? "Connection: keep-alive\r\n"
                              : "");
  const std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(answer.body)};
  stream.expires_after(timeout);
  auto [ec, written] = co_await asio::async_write(stream, buffers, use_tuple);
  co_return !ec;
}

// Closing with unread input makes the kernel reset the connection, and the peer may then never
// see the answer that explains why: stop sending, read what is still coming, then close.
asio::awaitable<void> linger_close(beast::tcp_stream& stream, std::chrono::milliseconds timeout) {
  boost::system::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream.expires_after(timeout);
  std::array<char, 16 * 1024> sink;
  for (;;) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), use_tuple);
    if (ec) break;
  }
  stream.close();
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// application/json with or without parameters (charset=utf-8), and the two older names that
// JSON-RPC clients still send.
bool is_json_content_type(std::string_view value) {
  std::string_view media = value.substr(0, value.find(';'));
  const auto first = media.find_first_not_of(" \t");
  if (first == std::string_view::npos) return false;
  media = media.substr(first, media.find_last_not_of(" \t") - first + 1);
  return iequals(media, "application/json") || iequals(media, "application/json-rpc") ||
         iequals(media, "application/jsonrequest");
}

Answer too_big(std::size_t limit) {
  return {413, json_type,
          wire::error_response(wire::null_id, wire::too_big_error(error_code::request_too_big,
                                                                  "Request is too big", limit))};
}

// Clears the connection's hook before the stream it points to goes away.
struct CloseHook {
  Connection& connection;
  ~CloseHook() { connection.on_close(nullptr); }
};

}  // namespace

asio::awaitable<void> refuse_connection(tcp::socket socket, std::chrono::milliseconds timeout) {
  beast::tcp_stream stream(std::move(socket));
  const Answer answer{429, text_type, "Too many connections. Please try again later."};
  if (co_await send(stream, answer, false, false, timeout)) co_await linger_close(stream, timeout);
}

asio::awaitable<void> serve_http(std::shared_ptr<Connection> connection, tcp::socket socket) {
  const ServerConfig& config = connection->server().config();
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  connection->on_close([&stream] { stream.close(); });
  CloseHook hook{*connection};

  while (!connection->closing()) {
    // Waiting for a request to begin is idle time; once it has begun it must arrive whole.
    if (buffer.size() == 0) {
      stream.expires_after(config.idle_timeout);
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(16 * 1024), use_tuple);
      if (ec) co_return;
      buffer.commit(n);
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(header_limit);
    parser.body_limit(config.max_request_bytes);
    stream.expires_after(config.request_timeout);
    auto [header_ec, header_bytes] =
        co_await http::async_read_header(stream, buffer, parser, use_tuple);
    if (header_ec == http::error::body_limit) {
      const Answer answer = too_big(config.max_request_bytes);
      if (co_await send(stream, answer, false, false, config.write_timeout)) {
        co_await linger_close(stream, config.request_timeout);
      }
      co_return;
    }
    if (header_ec) {
      if (header_ec != beast::error::timeout && header_ec != http::error::end_of_stream &&
          header_ec != asio::error::operation_aborted) {
        // Not HTTP at all: say so once, then go.
        const Answer answer{400, text_type, "Bad Request"};
        if (co_await send(stream, answer, false, false, config.write_timeout)) {
          co_await linger_close(stream, config.write_timeout);
        }
      }
      co_return;
    }

    auto& request = parser.get();
    if (beast::websocket::is_upgrade(request)) {
      // The WebSocket session installs its own hook before it first suspends.
      connection->on_close(nullptr);
      auto upgrade = parser.release();
      co_await serve_websocket(connection, stream, upgrade);
      co_return;
    }
    const bool http10 = request.version() == 10;
    bool keep_alive = request.keep_alive();

    std::optional<Answer> refusal;
    if (request.method() != http::verb::post) {
      refusal = Answer{405, text_type, "Used HTTP Method is not allowed. POST is required\n"};
    } else if (!is_json_content_type(request[http::field::content_type])) {
      refusal = Answer{415, text_type,
                       "Supplied content type is not allowed. Content-Type: application/json is "
                       "required"};
    }
    if (refusal) {
      // A body we will not read leaves the stream out of step: the connection cannot go on.
      keep_alive = keep_alive && parser.is_done();
      if (!co_await send(stream, *refusal, keep_alive, http10, config.write_timeout)) co_return;
      if (!keep_alive) {
        co_await linger_close(stream, config.request_timeout);
        co_return;
      }
      continue;
    }

    if (!parser.is_done()) {
      if (iequals(request[http::field::expect], "100-continue")) {
        stream.expires_after(config.write_timeout);
        static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(go_on), use_tuple);
        if (ec) co_return;
      }
      stream.expires_after(config.request_timeout);
      auto [body_ec, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
      if (body_ec == http::error::body_limit) {
        const Answer answer = too_big(config.max_request_bytes);
        if (co_await send(stream, answer, false, http10, config.write_timeout)) {
          co_await linger_close(stream, config.request_timeout);
        }
        co_return;
      }
      if (body_ec) co_return;
    }

    Exchange exchange(connection->server().methods(), std::move(request.body()),
                      config.max_response_bytes);
    if (!exchange.settled()) co_await exchange.run_pending();
    Reply reply = std::move(exchange).reply();
    if (connection->closing()) co_return;
    const Answer answer{reply.parse_error ? 400u : 200u, json_type, std::move(reply.body)};
    if (!co_await send(stream, answer, keep_alive, http10, config.write_timeout)) co_return;
    if (!keep_alive) {
      co_await linger_close(stream, config.write_timeout);
      co_return;
    }
  }
}

}  // namespace quillfen::jsonrpc::detail
