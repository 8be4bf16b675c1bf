#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <set>
#include <utility>

#include "support/wait.hpp"
#include "test_server.hpp"

namespace quillfen::jsonrpc::testing {
namespace {

using test_support::eventually;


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
  EXPECT_TRUE(eventually([&] { return answers_200(server.port()); })) << "the closed connection was never released";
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
}  // namespace quillfen::jsonrpc::testing
