/*
 * Blocking JSON-RPC clients for the end-to-end tests, over HTTP and over WebSocket, each running
 * Boost.Asio coroutines on its own io_context in the calling thread through `drive`. A `call`
 * takes the next id from the client's own counter, builds the request text with `rpc_request`,
 * sends it through the Impl's coroutine, and uses `read_response` to check that the reply is
 * JSON-RPC 2.0 with that same id. The HTTP Impl keeps one keep-alive connection, opening it on
 * first use and dropping it after a failed write or read or when the server does not keep it
 * alive. The WebSocket Impl connects on the first send and takes the next message read as the
 * answer to the call.
 */
#include "rpc_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <exception>
#include <utility>

namespace quillfend::e2e {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace json = quillkit::json;
using asio::ip::tcp;

// Completion token that hands back the error code in a tuple instead of throwing, so each
// coroutine can test `ec` itself.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Far above the server's own response limit, so that its -32008 answer is what a test sees.
constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;

// Has static storage, so result() can return it by reference when no "result" member exists.
const json::Value kNull;

std::string failure(std::string_view what, const boost::system::error_code& ec) {
  return std::string(what) + ": " + ec.message();
}

// Runs one operation of the client on its own io_context in the calling thread. Every
// operation sets its own expiry, so it ends. The WebSocket's idle timer stays armed between
// operations, so the loop stops at the operation's end rather than when no work is left.
template <class Result>
Result drive(asio::io_context& io, asio::awaitable<Result> task) {
  std::optional<Result> out;
  // Clears the stopped state that the previous drive may have left when run_one returned zero;
  // without this, run_one would return at once.
  io.restart();
  // An exception from the coroutine becomes an error value, so a failing operation cannot throw
  // into the test.
  asio::co_spawn(io, std::move(task), [&out](std::exception_ptr error, Result result) {
    if (error) {
      out = std::unexpected(std::string("the client's operation threw"));
    } else {
      out = std::move(result);
    }
  });
  // Runs one handler at a time and stops as soon as the result is set, or when run_one reports
  // that nothing is left to run.
  while (!out && io.run_one() != 0) {
  }
  if (!out) return std::unexpected(std::string("the client's operation did not finish"));
  return std::move(*out);
}

// Checks that the text is a JSON-RPC response to request `id`.
RpcOutcome read_response(std::string text, std::uint64_t id) {
  // The raw text is kept in the response next to the parsed value, so tests can check the wire
  // form and print it in failures.
  auto value = json::parse(text);
  if (!value) return std::unexpected("the reply is not JSON: " + value.error().to_string());
  const json::Value* got_id = value->find("id");
  const json::Value* version = value->find("jsonrpc");
  // The id is compared as a JSON value, so an answer whose id is the string "3" does not match
  // request 3.
  if (version == nullptr || *version != json::Value("2.0") || got_id == nullptr ||
      *got_id != json::Value(id)) {
    return std::unexpected("the reply is not the response to request " + std::to_string(id) + ": " +
                           text);
  }
  return RpcResponse{std::move(text), std::move(*value)};
}

std::string host_field(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

}  // namespace

const json::Value& RpcResponse::result() const {
  const json::Value* found = value.find("result");
  return found != nullptr ? *found : kNull;
}

// Gives 0 when there is no error, no code, or a code that is not an integer. A code that only fits
// unsigned is cast to signed.
std::int64_t RpcResponse::error_code() const {
  const json::Value* error = value.find("error");
  const json::Value* code = error != nullptr ? error->find("code") : nullptr;
  if (code == nullptr) return 0;
  if (code->is_i64()) return code->as_i64();
  if (code->is_u64()) return static_cast<std::int64_t>(code->as_u64());
  return 0;
}

// Gives an empty string when the message is missing or is not a string.
std::string RpcResponse::error_message() const {
  const json::Value* error = value.find("error");
  const json::Value* message = error != nullptr ? error->find("message") : nullptr;
  return message != nullptr && message->is_string() ? message->as_string() : std::string();
}

bool RpcResponse::error_has_data() const {
  const json::Value* error = value.find("error");
  return error != nullptr && error->find("data") != nullptr;
}

// Only the method is escaped. The parameters are inserted as given, so a test can send any text
// there. For example, id 7 with method system.ping and no params gives
// {"jsonrpc":"2.0","id":7,"method":"system.ping"}.
std::string rpc_request(std::uint64_t id, std::string_view method,
                        std::optional<std::string_view> params) {
  std::string out = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)";
  json::write_string(out, method);
  if (params) {
    out += R"(,"params":)";
    out += *params;
  }
  out += '}';
  return out;
}

// --- HTTP -----------------------------------------------------------------------------------

struct RpcHttpClient::Impl {
  std::uint16_t port;
  // The timeout applied to each step separately: connect, write and read.
  std::chrono::milliseconds bound;
  asio::io_context io;
  beast::tcp_stream stream{io};
  beast::flat_buffer buffer;
  bool connected = false;
  std::uint64_t next_id = 1;

  // The buffer is cleared as well, so bytes left over from a broken exchange are never read as the
  // next reply.
  void disconnect() {
    beast::error_code ignored;
    stream.socket().close(ignored);
    buffer.clear();
    connected = false;
  }

  asio::awaitable<std::expected<HttpReply, std::string>> exchange(std::string body) {
    if (!connected) {
      // The connection is made only when none is open; later exchanges reuse the same socket.
      stream.expires_after(bound);
      auto [ec] = co_await stream.async_connect(
          tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), kTuple);
      if (ec) co_return std::unexpected(failure("connect", ec));
      connected = true;
    }
    // 11 is HTTP/1.1, which lets the connection be kept alive.
    http::request<http::string_body> request{http::verb::post, "/", 11};
    request.set(http::field::host, host_field(port));
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    request.body() = std::move(body);
    // Sets Content-Length from the body.
    request.prepare_payload();

    stream.expires_after(bound);
    if (auto [ec, n] = co_await http::async_write(stream, request, kTuple); ec) {
      disconnect();
      co_return std::unexpected(failure("write", ec));
    }
    http::response_parser<http::string_body> parser;
    // Replaces the parser's smaller default limit, so large answers arrive whole.
    parser.body_limit(kMaxReplyBytes);
    stream.expires_after(bound);
    if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple); ec) {
      disconnect();
      co_return std::unexpected(failure("read", ec));
    }
    auto response = parser.release();
    // When the server does not keep the connection, it is dropped here, so the next exchange
    // connects again.
    if (!response.keep_alive()) disconnect();
    co_return HttpReply{response.result_int(), std::string(response[http::field::content_type]),
                        std::move(response.body())};
  }
};

RpcHttpClient::RpcHttpClient(std::uint16_t port, std::chrono::milliseconds bound)
    : impl_(std::make_unique<Impl>(port, bound)) {}
RpcHttpClient::~RpcHttpClient() = default;
RpcHttpClient::RpcHttpClient(RpcHttpClient&&) noexcept = default;
RpcHttpClient& RpcHttpClient::operator=(RpcHttpClient&&) noexcept = default;

std::expected<HttpReply, std::string> RpcHttpClient::post(std::string body) {
  return drive(impl_->io, impl_->exchange(std::move(body)));
}

// Any status other than 200 counts as a failure; tests that expect another status use post
// directly.
RpcOutcome RpcHttpClient::call(std::string_view method, std::optional<std::string_view> params) {
  const std::uint64_t id = impl_->next_id++;
  auto reply = post(rpc_request(id, method, params));
  if (!reply) return std::unexpected(std::move(reply.error()));
  if (reply->status != 200) {
    return std::unexpected("HTTP status " + std::to_string(reply->status) + ": " + reply->body);
  }
  return read_response(std::move(reply->body), id);
}

// --- WebSocket ------------------------------------------------------------------------------

struct RpcWebSocketClient::Impl {
  std::uint16_t port;
  std::chrono::milliseconds bound;
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer buffer;
  bool open = false;
  std::uint64_t next_id = 1;

  asio::awaitable<std::expected<void, std::string>> connect() {
    auto& stream = beast::get_lowest_layer(ws);
    stream.expires_after(bound);
    auto [ec] = co_await stream.async_connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), port), kTuple);
    if (ec) co_return std::unexpected(failure("connect", ec));
    // From here the WebSocket's own timers bound every wait.
    stream.expires_never();
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = bound;
    timeout.idle_timeout = bound;
    // With no keep-alive pings, a wait that hears nothing from the server for `bound` ends by
    // timeout.
    timeout.keep_alive_pings = false;
    ws.set_option(timeout);
    ws.read_message_max(kMaxReplyBytes);
    if (auto [hec] = co_await ws.async_handshake(host_field(port), "/", kTuple); hec) {
      co_return std::unexpected(failure("handshake", hec));
    }
    // Messages are sent as text frames.
    ws.text(true);
    open = true;
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::expected<void, std::string>> send(std::string text) {
    if (!open) {
      // The connection is made on the first send.
      if (auto connected = co_await connect(); !connected) co_return connected;
    }
    if (auto [ec, n] = co_await ws.async_write(asio::buffer(text), kTuple); ec) {
      co_return std::unexpected(failure("write", ec));
    }
    co_return std::expected<void, std::string>{};
  }

  asio::awaitable<std::expected<std::string, std::string>> receive() {
    if (!open) co_return std::unexpected(std::string("not connected"));
    // Cleared first, so the string returned holds only this one message.
    buffer.clear();
    if (auto [ec, n] = co_await ws.async_read(buffer, kTuple); ec) {
      co_return std::unexpected(failure("read", ec));
    }
    co_return beast::buffers_to_string(buffer.data());
  }
};

RpcWebSocketClient::RpcWebSocketClient(std::uint16_t port, std::chrono::milliseconds bound)
    : impl_(std::make_unique<Impl>(port, bound)) {}
RpcWebSocketClient::~RpcWebSocketClient() = default;
RpcWebSocketClient::RpcWebSocketClient(RpcWebSocketClient&&) noexcept = default;
RpcWebSocketClient& RpcWebSocketClient::operator=(RpcWebSocketClient&&) noexcept = default;

std::expected<void, std::string> RpcWebSocketClient::send(std::string text) {
  return drive(impl_->io, impl_->send(std::move(text)));
}

std::expected<std::string, std::string> RpcWebSocketClient::receive() {
  return drive(impl_->io, impl_->receive());
}

RpcOutcome RpcWebSocketClient::call(std::string_view method,
                                    std::optional<std::string_view> params) {
  const std::uint64_t id = impl_->next_id++;
  // The next message read is taken as the answer; if it is anything else, read_response reports
  // that the id does not match.
  if (auto sent = send(rpc_request(id, method, params)); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  auto text = receive();
  if (!text) return std::unexpected(std::move(text.error()));
  return read_response(std::move(*text), id);
}

}  // namespace quillfend::e2e
