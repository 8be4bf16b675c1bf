#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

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

TEST(WebSocket, APeerThatNeverReadsIsDropped) {
  ServerConfig config;
  config.max_buffered_messages = 4;
  config.websocket_idle_timeout = std::chrono::milliseconds(300);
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
  ASSERT_TRUE(eventually([&] { return answers_200(server.port()); })) << "the peer that never reads still holds its place";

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
