/*
 * Builds the fixture for the JSON-RPC server tests. It holds a fixed table of methods whose
 * answers show what the framework passes them, and a server bound to an ephemeral loopback port on
 * four serial contexts. It also has blocking HTTP and WebSocket clients whose reads go through
 * test_support::within, so a silent server gives a time-out error rather than a hang. The globals
 * tally, holding, holding_peak and hold_open are shared by the methods and the tests and keep
 * their values across servers in one process, so a test that relies on them sets them first.
 * TestServer serves from its constructor and stops in its destructor.
 */
#include "test_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <future>
#include <stdexcept>

namespace quillkit::jsonrpc::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using test_support::within;

namespace {

// As the blocking calls these replace, a failed read throws.
void throw_on(const test_support::IoOutcome& outcome) {
  if (outcome.ec) throw boost::system::system_error(outcome.ec);
}

// Suspends only the calling coroutine, on its own executor, so other connections on the same
// context keep running meanwhile.
asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

// Counts "tally" calls across every server in the process; fetch_add gives each concurrent call a
// distinct answer.
std::atomic<std::uint64_t> tally{0};
// Number of "hold" calls currently waiting, whether released yet or not.
std::atomic<std::size_t> holding{0};
// Largest value holding has reached; it is only ever raised, by the compare-exchange loop in
// "hold".
std::atomic<std::size_t> holding_peak{0};
// Releases every waiting "hold" call once true; they poll it every 10 ms.
std::atomic<bool> hold_open{false};

// add throws std::logic_error whenever methods.add reports failure, so a repeated name stops setup
// at once; huge_bytes comes from the server's max_response_bytes.
Methods test_methods(std::size_t huge_bytes) {
  Methods methods;
  auto add = [&methods](std::string name, Callback callback) {
    if (!methods.add(std::move(name), std::move(callback))) throw std::logic_error("duplicate");
  };
  add("raw",
      SyncCallback{[](std::string_view params) -> MethodResult { return json::Value(params); }});
  // Params arrive by value, so the text stays valid across the suspension.
  add("raw_async", AsyncCallback{[](std::string params) -> asio::awaitable<MethodResult> {
        co_await pause(std::chrono::milliseconds(1));
        co_return json::Value(std::move(params));
      }});
  add("slow", AsyncCallback{[](std::string params) -> asio::awaitable<MethodResult> {
        // Params that parse as an unsigned integer give the delay in milliseconds, e.g. 1500 waits
        // 1.5 s; anything else, including no params, waits 200 ms.
        const auto millis = json::parse(params);
        co_await pause(
            std::chrono::milliseconds(millis && millis->is_u64() ? millis->as_u64() : 200));
        co_return json::Value("slow");
      }});
  add("fail", SyncCallback{[](std::string_view) -> MethodResult {
        // Reports the error through the result rather than by throwing, unlike "throw".
        return std::unexpected(ErrorObject{
            .code = -32000, .message = "boom", .data = json::Value(json::Array{1, "x"})});
      }});
  add("huge", SyncCallback{[huge_bytes](std::string_view) -> MethodResult {
        // Once quoted and wrapped in the response envelope, the serialized answer exceeds
        // max_response_bytes.
        return json::Value(std::string(huge_bytes, 'a'));
      }});
  add("repeat", SyncCallback{[](std::string_view params) -> MethodResult {
        auto count = json::parse(params);
        // Params that are not an unsigned integer give a null result, not an error.
        if (!count || !count->is_u64()) return json::Value();
        return json::Value(std::string(count->as_u64(), 'a'));
      }});
  add("tally", SyncCallback{[](std::string_view) -> MethodResult {
        // fetch_add returns the old value, so the first call answers 1.
        return json::Value(tally.fetch_add(1) + 1);
      }});
  add("hold", AsyncCallback{[](std::string) -> asio::awaitable<MethodResult> {
        // now is this call's own count on entering, which holding may already have left behind
        // when the peak is compared.
        const std::size_t now = holding.fetch_add(1) + 1;
        std::size_t peak = holding_peak.load();
        // On failure compare_exchange_weak reloads peak, so the loop ends once the peak is at
        // least now, whoever raised it; the weak form may also fail spuriously, hence the loop.
        while (now > peak && !holding_peak.compare_exchange_weak(peak, now)) {
        }
        // A call cut off by a stop leaves the count too.
        struct Leave {
          ~Leave() { holding.fetch_sub(1); }
        } leave;
        // Polling means a release takes effect within about 10 ms, not at once.
        while (!hold_open.load())
          co_await pause(std::chrono::milliseconds(10));
        co_return json::Value("held");
      }});
  add("throw", SyncCallback{[](std::string_view) -> MethodResult {
        // Throws out of the callback, so the server meets an exception the method did not report
        // as an error object.
        throw std::runtime_error("a fault of the method's own");
      }});
  return methods;
}

TestServer::TestServer(ServerConfig config) {
  // Port 0 lets the kernel choose a free port, read back from the bound listener below.
  const asio::ip::tcp::endpoint any_port{asio::ip::make_address("127.0.0.1"), 0};
  auto executors = contexts_.executors();
  // The first context's executor is kept for wait_stopped; the listener gets all four.
  executor_ = executors.front();
  auto listener = Listener::bind(std::move(executors), any_port);
  if (!listener) throw std::runtime_error(listener.error().message());
  port_ = listener->local_endpoint().port();
  // handle_ is optional only so it can be filled here, after the listener exists; the destructor
  // dereferences it, which holds because every constructor that does not throw reaches this line.
  handle_.emplace(start(std::move(*listener), test_methods(config.max_response_bytes), config));
}

TestServer::~TestServer() {
  // The stop is requested, then up to ten seconds are waited for its end; the result is ignored so
  // destruction goes on regardless, and contexts_, declared first, is destroyed after handle_.
  handle_->stop();
  (void)wait_stopped(std::chrono::seconds(10));
}

bool TestServer::wait_stopped(std::chrono::milliseconds limit) const {
  // stopped() runs as a coroutine on the server's executor and is bridged to a std::future; if the
  // limit passes first, wait_for reports timeout and the result is false, while the coroutine is
  // left running.
  auto done = asio::co_spawn(executor_, handle_->stopped(), asio::use_future);
  return done.wait_for(limit) == std::future_status::ready;
}

HttpClient::HttpClient(std::uint16_t port) : socket_(io_) {
  // Connects synchronously; a refused connection throws boost::system::system_error, which
  // answers_200 catches.
  socket_.connect({asio::ip::make_address("127.0.0.1"), port});
}

HttpAnswer HttpClient::post(std::string_view body, std::string_view content_type) {
  return request("POST", body, content_type);
}

HttpAnswer HttpClient::request(std::string_view method, std::string_view body,
                               std::string_view content_type) {
  // HTTP/1.1 to path "/"; the verb is looked up from the method text.
  http::request<http::string_body> request(http::string_to_verb(method), "/", 11);
  request.set(http::field::host, "127.0.0.1");
  // An empty content_type leaves the header out entirely.
  if (!content_type.empty()) request.set(http::field::content_type, content_type);
  request.body() = std::string(body);
  // Sets Content-Length from the body.
  request.prepare_payload();
  // The write blocks without a time bound; only the read below is bounded.
  http::write(socket_, request);

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Raised above the parser's default so multi-megabyte answers parse; past 64 MiB the read fails
  // and throws.
  parser.body_limit(64 * 1024 * 1024);
  throw_on(
      within(io_, socket_, [&](auto done) { http::async_read(socket_, buffer, parser, done); }));
  auto& response = parser.get();
  // A missing Content-Type header gives an empty string.
  return {.status = response.result_int(),
          .content_type = std::string(response[http::field::content_type]),
          .body = response.body(),
          .keep_alive = response.keep_alive()};
}

std::string HttpClient::send_raw_until_close(std::string_view bytes) {
  boost::system::error_code ec;
  // Write errors are ignored because the server may close before taking every byte; the read still
  // collects whatever it sent.
  asio::write(socket_, asio::buffer(bytes), ec);
  std::string received;
  (void)within(io_, socket_,
               [&](auto done) { asio::async_read(socket_, asio::dynamic_buffer(received), done); });
  // The read's error is dropped: reading to the end always stops on end of stream or the time-out,
  // and received holds what came before either.
  return received;
}

void HttpClient::read(std::string& bytes) {
  // Fills exactly bytes.size() bytes, overwriting the caller's contents; a short read throws.
  throw_on(within(io_, socket_,
                  [&](auto done) { asio::async_read(socket_, asio::buffer(bytes), done); }));
}

std::string HttpClient::read_until(std::string_view end) {
  std::string received;
  throw_on(within(io_, socket_, [&](auto done) {
    // received may also hold bytes past end that came in the same read; they are returned too, not
    // kept for a later read.
    asio::async_read_until(socket_, asio::dynamic_buffer(received), end, done);
  }));
  return received;
}

bool answers_200(std::uint16_t port) {
  try {
    HttpClient client(port);
    // A call of "raw" with an id, which a serving server answers with 200.
    return client.post(R"({"jsonrpc":"2.0","method":"raw","id":1})").status == 200u;
  } catch (const boost::system::system_error&) {
    return false;  // a refusal beyond those the server answers is a dropped connection
  }
}

WsClient::WsClient(std::uint16_t port) : ws_(io_) {
  ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  // The handshake is bounded, so a server that accepts the connection but never upgrades it throws
  // a time-out.
  throw_on(within(io_, ws_, [&](auto done) { ws_.async_handshake("127.0.0.1", "/", done); }));
  // Raises the incoming message limit to 64 MiB so multi-megabyte answers are read whole.
  ws_.read_message_max(64 * 1024 * 1024);
}

void WsClient::send(std::string_view text) {
  // Every send is one text message, written blocking and without a time bound.
  ws_.text(true);
  ws_.write(asio::buffer(text));
}

void WsClient::bound_reads(std::chrono::milliseconds bound) {
  // Used by receive, close, close_with and close_code; the constructor's handshake does not use
  // it.
  read_bound_ = bound;
}

std::uint16_t WsClient::close_with(std::uint16_t code) {
  (void)within(io_, ws_, read_bound_,
               [&](auto done) { ws_.async_close(beast::websocket::close_reason(code), done); });
  // The close outcome is ignored, so an error after the server's close frame was read still gives
  // that frame's code.
  return ws_.reason().code;
}

std::uint16_t WsClient::close_code() {
  // Messages before the close frame are read and dropped; the loop ends only on an error, the
  // time-out included.
  for (;;) {
    beast::flat_buffer buffer;
    const auto [ec, n] =
        within(io_, ws_, read_bound_, [&](auto done) { ws_.async_read(buffer, done); });
    // The server does not wait for the closing reply: a reply that finds the socket gone
    // ends the handshake with an error after the close frame has been read.
    if (ec) return ws_.reason().code;
  }
}

void WsClient::close() {
  // Unlike close_with, errors throw, so the server's close frame must come back within the bound.
  throw_on(within(io_, ws_, read_bound_,
                  [&](auto done) { ws_.async_close(beast::websocket::close_code::normal, done); }));
}

std::string WsClient::receive() {
  beast::flat_buffer buffer;
  throw_on(within(io_, ws_, read_bound_, [&](auto done) { ws_.async_read(buffer, done); }));
  return beast::buffers_to_string(buffer.data());
}

std::string result_response(std::string_view id, std::string_view result) {
  // id and result are inserted verbatim, so a string id must carry its own quotes, as in R"("n")".
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) + R"(,"result":)" +
         std::string(result) + "}";
}

std::string error_response(std::string_view id, int code, std::string_view message) {
  // message is inserted without escaping and no data member is written, so it must match the
  // server's text exactly.
  return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) + R"(,"error":{"code":)" +
         std::to_string(code) + R"(,"message":")" + std::string(message) + R"("}})";
}

}  // namespace quillkit::jsonrpc::testing
