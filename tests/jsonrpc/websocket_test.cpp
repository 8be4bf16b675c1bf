#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "support/wait.hpp"
#include "test_server.hpp"

namespace quillkit::jsonrpc::testing {
namespace {

using test_support::eventually;

// A batch of `count` calls of `method` with ids from `first`, and its answer when each call
// answers `result`.
std::string batch_of(std::string_view method, int count, int first = 0) {
  std::string batch = "[";
  for (int i = first; i < first + count; ++i) {
    batch += (i == first ? "" : ",") + std::string(R"({"jsonrpc":"2.0","method":")") +
             std::string(method) + R"(","id":)" + std::to_string(i) + "}";
  }
  return batch + "]";
}
std::string answers_of(std::string_view result, int count, int first = 0) {
  std::string answers = "[";
  for (int i = first; i < first + count; ++i)
    answers += (i == first ? "" : ",") + result_response(std::to_string(i), result);
  return answers + "]";
}

TEST(WebSocket, SharesThePortWithHttp) {
  TestServer server;
  WsClient ws(server.port());
  HttpClient http(server.port());
  const std::string request = R"({"jsonrpc":"2.0","method":"raw","params":[true],"id":1})";
  EXPECT_EQ(ws.call(request), result_response("1", R"("[true]")"));
  EXPECT_EQ(http.post(request).body, result_response("1", R"("[true]")"));
}

TEST(WebSocket, AnswersRequestsBatchesAndErrors) {
  TestServer server;
  WsClient ws(server.port());
  EXPECT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"nope","id":"n"})"),
            error_response(R"("n")", -32601, "Method not found"));
  EXPECT_EQ(ws.call("{oops"), error_response("null", -32700, "Parse error"));
  EXPECT_EQ(ws.call("[]"), error_response("null", -32600, "Invalid request"));
  EXPECT_EQ(
      ws.call(
          R"([{"jsonrpc":"2.0","method":"raw_async","id":1},{"jsonrpc":"2.0","method":"raw","id":2}])"),
      "[" + result_response("1", R"("null")") + "," + result_response("2", R"("null")") + "]");
  // Notifications get nothing back: the next message is the next request's answer.
  ws.send(R"({"jsonrpc":"2.0","method":"raw_async"})");
  ws.send(R"([{"jsonrpc":"2.0","method":"raw"}])");
  EXPECT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"raw","id":3})"),
            result_response("3", R"("null")"));
}

TEST(WebSocket, AnswersWhenReadyNotInOrder) {
  TestServer server;
  WsClient ws(server.port());
  ws.send(R"({"jsonrpc":"2.0","method":"slow","id":"slow"})");
  ws.send(R"({"jsonrpc":"2.0","method":"raw","id":"fast"})");
  EXPECT_EQ(ws.receive(), result_response(R"("fast")", R"("null")"));
  EXPECT_EQ(ws.receive(), result_response(R"("slow")", R"("slow")"));
}

TEST(WebSocket, AnOversizedMessageIsAnsweredAndTheConnectionGoesOn) {
  ServerConfig config;
  config.max_request_bytes = 1024;
  TestServer server(config);
  WsClient ws(server.port());
  const std::string padded =
      R"({"jsonrpc":"2.0","method":"raw","id":1,"params":")" + std::string(200'000, 'x') + "\"}";
  EXPECT_EQ(
      ws.call(padded),
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32007,"message":"Request is too big","data":"Exceeded max limit of 1024"}})");
  EXPECT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"raw","id":2})"),
            result_response("2", R"("null")"));
}

TEST(WebSocket, ManyRequestsInFlightAllComeBack) {
  ServerConfig config;
  config.max_buffered_messages = 4;  // the reader waits for room instead of queueing more
  TestServer server(config);
  WsClient ws(server.port());
  std::set<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    ws.send(R"({"jsonrpc":"2.0","method":"raw_async","id":)" + std::to_string(i) + "}");
    expected.insert(result_response(std::to_string(i), R"("null")"));
  }
  std::set<std::string> received;
  for (int i = 0; i < 200; ++i)
    received.insert(ws.receive());
  EXPECT_EQ(received, expected);
}

TEST(WebSocket, LargeAnswersAndPipelinedOnesArriveWhole) {
  TestServer server;
  WsClient ws(server.port());
  const std::string big = "\"" + std::string(3'000'000, 'a') + "\"";
  ws.send(R"({"jsonrpc":"2.0","method":"repeat","params":3000000,"id":1})");
  ws.send(R"({"jsonrpc":"2.0","method":"repeat","params":2,"id":2})");
  ws.send(R"({"jsonrpc":"2.0","method":"repeat","params":3000000,"id":3})");
  EXPECT_EQ(ws.receive(), result_response("1", big));
  EXPECT_EQ(ws.receive(), result_response("2", R"("aa")"));
  EXPECT_EQ(ws.receive(), result_response("3", big));
}

// The three forms of a frame's length, each at its edges.
TEST(WebSocket, AnswersOfEveryFrameLengthArriveWhole) {
  TestServer server;
  WsClient ws(server.port());
  const std::size_t overhead = result_response("1", "\"\"").size();
  for (const std::size_t length : {125U, 126U, 65'535U, 65'536U, 70'000U}) {
    const std::size_t letters = length - overhead;
    const std::string answer = ws.call(R"({"jsonrpc":"2.0","method":"repeat","params":)" +
                                       std::to_string(letters) + R"(,"id":1})");
    EXPECT_EQ(answer.size(), length);
    EXPECT_EQ(answer, result_response("1", "\"" + std::string(letters, 'a') + "\""));
  }
}

TEST(WebSocket, AClosedConnectionFreesItsPlace) {
  ServerConfig config;
  config.max_connections = 1;
  TestServer server(config);
  WsClient ws(server.port());
  ASSERT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"raw","id":1})"),
            result_response("1", R"("null")"));
  ws.close();  // returns once the server's closing frame has come back
  EXPECT_TRUE(eventually([&] { return answers_200(server.port()); }))
      << "the closed connection was never released";
}

// Past either bound on answers not yet written, the server stops reading the peer and drops it
// once its writes make no progress for the write time-out.
struct Unread {
  const char* name;
  std::size_t max_messages;
  std::size_t max_bytes;
};

class NeverReads : public ::testing::TestWithParam<Unread> {};

TEST_P(NeverReads, APeerThatNeverReadsIsDropped) {
  ServerConfig config;
  config.max_buffered_messages = GetParam().max_messages;
  config.max_buffered_bytes = GetParam().max_bytes;
  config.write_timeout = std::chrono::milliseconds(300);
  config.max_connections = 1;  // so that the drop shows as a place freed
  TestServer server(config);
  WsClient ws(server.port());
  // Far more answer bytes than the sockets' buffers hold, and nobody reading them. The server
  // may drop the connection before the last request is out.
  try {
    for (int i = 0; i < 50; ++i)
      ws.send(R"({"jsonrpc":"2.0","method":"repeat","params":3000000,"id":1})");
  } catch (const boost::system::system_error&) {
  }
  ASSERT_TRUE(eventually([&] { return answers_200(server.port()); }))
      << "the peer that never reads still holds its place";

  // The place was freed because the server closed this connection: what is left to read ends
  // in the connection's end, short of the 50 answers.
  ws.bound_reads(std::chrono::seconds(20));
  int received = 0;
  boost::system::error_code cause;
  try {
    for (; received < 50; ++received)
      (void)ws.receive();
  } catch (const boost::system::system_error& failure) {
    cause = failure.code();
  }
  EXPECT_LT(received, 50);
  EXPECT_TRUE(cause == boost::asio::error::eof || cause == boost::asio::error::connection_reset)
      << cause.message();
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, NeverReads,
    ::testing::Values(Unread{"messages", 4, ServerConfig{}.max_buffered_bytes},
                      // 50 answers are far fewer than 1,024 messages: only the bytes stop it.
                      Unread{"bytes", ServerConfig{}.max_buffered_messages, 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

// Asynchronous calls in flight are bounded per connection across all its messages: batches
// wait for places (the first waiting for its own calls, the second behind it) and the reader
// for both, while another connection's calls start regardless.
TEST(WebSocket, CallsInFlightAreBoundedPerConnectionAcrossMessages) {
  hold_open = false;
  holding_peak = 0;
  TestServer server;
  // Opened before the server stops, however the test ends, so that no call is left waiting.
  struct OpenAtEnd {
    ~OpenAtEnd() { hold_open = true; }
  } open_at_end;
  WsClient first(server.port());
  first.send(batch_of("hold", 2000));
  first.send(batch_of("hold", 500, 2000));
  first.send(R"({"jsonrpc":"2.0","method":"raw","id":"after"})");
  ASSERT_TRUE(eventually([] { return holding == 1024; })) << holding;

  WsClient second(server.port());
  second.send(batch_of("hold", 10));
  ASSERT_TRUE(eventually([] { return holding == 1034; })) << holding;
  EXPECT_EQ(second.call(R"({"jsonrpc":"2.0","method":"raw","id":1})"),
            result_response("1", R"("null")"));

  hold_open = true;
  EXPECT_EQ(second.receive(), answers_of(R"("held")", 10));
  std::set<std::string> received;
  for (int i = 0; i < 3; ++i)
    received.insert(first.receive());
  EXPECT_EQ(received, (std::set<std::string>{answers_of(R"("held")", 2000),
                                             answers_of(R"("held")", 500, 2000),
                                             result_response(R"("after")", R"("null")")}));
  EXPECT_LE(holding_peak, 1034u);
}

// A reader that waits for running calls waits for no peer: neither the write time-out nor the
// idle one ends a connection whose calls outlast both.
TEST(WebSocket, CallsThatOutlastTheTimeOutsAreNoStall) {
  ServerConfig config;
  config.write_timeout = std::chrono::milliseconds(300);
  config.websocket_idle_timeout = std::chrono::milliseconds(500);
  TestServer server(config);
  WsClient ws(server.port());
  // A full load of calls, and messages behind them that find the reader waiting for places.
  std::string batch = "[";
  for (int i = 0; i < 1024; ++i) {
    batch += (i ? "," : "") +
             std::string(R"({"jsonrpc":"2.0","method":"slow","params":1500,"id":)") +
             std::to_string(i) + "}";
  }
  ws.send(batch + "]");
  std::set<std::string> expected{answers_of(R"("slow")", 1024)};
  for (int i = 0; i < 200; ++i) {
    ws.send(R"({"jsonrpc":"2.0","method":"raw","id":)" + std::to_string(i) + "}");
    expected.insert(result_response(std::to_string(i), R"("null")"));
  }
  std::set<std::string> received;
  for (std::size_t i = 0; i < expected.size(); ++i)
    received.insert(ws.receive());
  EXPECT_EQ(received, expected);
}

// A short client text frame, masked with a key of zeros, which leaves the payload as it is.
std::string client_frame(std::string_view payload) {
  std::string frame{'\x81', static_cast<char>(0x80 | payload.size())};
  return frame.append(4, '\0').append(payload);
}

// A peer that reads large answers slowly but steadily is kept: every byte the kernel takes is
// progress, however long one send lasts.
TEST(WebSocket, APeerThatReadsSlowlyButSteadilyIsKept) {
  ServerConfig config;
  config.write_timeout = std::chrono::milliseconds(500);
  config.max_buffered_bytes = 1024 * 1024;
  TestServer server(config);
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.open(asio::ip::tcp::v4());
  // A small window, so that the kernels' buffers take little of the answers.
  socket.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
  socket.connect({asio::ip::make_address("127.0.0.1"), server.port()});
  asio::write(socket, asio::buffer(std::string_view(
                          "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                          "Sec-WebSocket-Version: 13\r\n\r\n")));
  std::string head;
  const auto upgraded = test_support::within(io, socket, [&](auto done) {
    asio::async_read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", done);
  });
  ASSERT_FALSE(upgraded.ec) << upgraded.ec.message();
  ASSERT_THAT(head, ::testing::StartsWith("HTTP/1.1 101 "));
  ASSERT_EQ(head.size(), upgraded.bytes);  // the server says nothing before it is asked

  constexpr std::size_t letters = 10'000'000;
  const std::string request =
      R"({"jsonrpc":"2.0","method":"repeat","params":)" + std::to_string(letters) + R"(,"id":1})";
  const std::size_t answer =
      10 + result_response("1", "\"" + std::string(letters, 'a') + "\"").size();
  ASSERT_LT(request.size(), 126u);
  asio::write(socket, asio::buffer(client_frame(request) + client_frame(request)));

  // The peer's own pace, about 10 MB/s: each pause is far shorter than the write time-out,
  // each whole answer takes longer.
  std::vector<char> chunk(64 * 1024);
  std::size_t received = 0;
  boost::system::error_code ec;
  while (received < 2 * answer && !ec) {
    const auto read = test_support::within(
        io, socket, [&](auto done) { socket.async_read_some(asio::buffer(chunk), done); });
    ec = read.ec;
    received += read.bytes;
    if (received % (512 * 1024) < chunk.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  EXPECT_EQ(received, 2 * answer) << ec.message();
}

// Running exchanges count toward the byte budget, but never wait for it: batches far bigger
// than the budget run to their ends, one after the other, and the reader goes on after them.
TEST(WebSocket, BatchesBiggerThanTheByteBudgetRunToTheirEnds) {
  ServerConfig config;
  config.max_buffered_bytes = 16 * 1024;
  TestServer server(config);
  WsClient ws(server.port());
  const std::string pad(100, 'x');
  std::string batch = "[";
  std::string expected = "[";
  for (int i = 0; i < 500; ++i) {
    const std::string id = std::to_string(i);
    batch += (i ? "," : "") + std::string(R"({"jsonrpc":"2.0","method":"raw_async","params":")") +
             pad + R"(","id":)" + id + "}";
    expected += (i ? "," : "") + result_response(id, R"("\")" + pad + R"(\"")");
  }
  batch += "]";
  expected += "]";
  ASSERT_GT(batch.size(), 3 * config.max_buffered_bytes);
  for (int i = 0; i < 3; ++i)
    ws.send(batch);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(ws.receive(), expected);
  EXPECT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"raw","id":1})"),
            result_response("1", R"("null")"));
}

TEST(WebSocket, ACloseCodeNoEndpointMaySendIsAProtocolError) {
  TestServer server;
  WsClient valid(server.port());
  EXPECT_EQ(valid.close_with(4000), 4000);  // echoed, as RFC 6455 section 5.5.1 asks
  WsClient invalid(server.port());
  EXPECT_EQ(invalid.close_with(5000), 1002);
}

// A refused handshake gets an HTTP answer that says why (RFC 6455 section 4.2.2), and the
// accepted one does not name the library behind it.
TEST(WebSocket, HandshakeAnswers) {
  TestServer server;
  const std::string upgrade =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const std::string version = "Sec-WebSocket-Version: 13\r\n";
  const std::pair<std::string, std::string> cases[] = {
      {upgrade + version + "\r\n",
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 52\r\n"
       "Connection: close\r\n\r\nA WebSocket upgrade needs Host and Sec-WebSocket-Key"},
      {upgrade + key + "Sec-WebSocket-Version: 8\r\n\r\n",
       "HTTP/1.1 426 Upgrade Required\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n"
       "Sec-WebSocket-Version: 13\r\nConnection: close\r\n\r\nWebSocket version 13 is required"},
  };
  for (const auto& [request, answer] : cases) {
    HttpClient client(server.port());
    EXPECT_EQ(client.send_raw_until_close(request), answer) << request;
  }
  HttpClient accepted(server.port());
  const std::string request = upgrade + key + version + "\r\n";
  boost::asio::write(accepted.socket(), boost::asio::buffer(request));
  const std::string head = accepted.read_until("\r\n\r\n");
  EXPECT_THAT(head, ::testing::StartsWith("HTTP/1.1 101 "));
  EXPECT_THAT(head, ::testing::HasSubstr("\r\nServer: quillfen-jsonrpc\r\n"));
  EXPECT_THAT(head, ::testing::Not(::testing::HasSubstr("Beast")));
}

TEST(WebSocket, StopClosesTheConnection) {
  TestServer server;
  WsClient ws(server.port());
  ASSERT_EQ(ws.call(R"({"jsonrpc":"2.0","method":"raw","id":1})"),
            result_response("1", R"("null")"));
  server.handle().stop();
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(5)));
  EXPECT_THROW(ws.receive(), boost::system::system_error);
}

}  // namespace
}  // namespace quillkit::jsonrpc::testing
