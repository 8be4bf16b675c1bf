// The server's stop in its two stages: the first ends accepting, reads of new requests and idle
// waits, and lets the calls already running be answered; the second ends everything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <string>

#include "support/wait.hpp"
#include "test_server.hpp"

namespace quillkit::jsonrpc::testing {
namespace {

using test_support::eventually;

const std::string hold_call = R"({"jsonrpc":"2.0","method":"hold","id":7})";

std::string post_of(const std::string& body, std::string_view extra_head = "") {
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
         std::string(extra_head) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

void send_bytes(HttpClient& client, std::string_view bytes) {
  boost::asio::write(client.socket(), boost::asio::buffer(bytes));
}

bool refuses_connections(std::uint16_t port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return static_cast<bool>(ec);
}

// Every call is let go however the test ends, before the server's own stop waits for them.
struct HeldCalls {
  HeldCalls() { hold_open = false; }
  HeldCalls(const HeldCalls&) = delete;
  HeldCalls& operator=(const HeldCalls&) = delete;
  ~HeldCalls() { hold_open = true; }
};

// A call running when the stop comes is answered, as the connection's last answer; an idle
// connection, one whose request is half read and one that never sent a byte end at once,
// unanswered; nothing new is accepted; and the server has stopped only once the call is done.
TEST(Stop, TheFirstStageAnswersRunningCallsAndDropsTheRest) {
  TestServer server;
  const HeldCalls held;
  HttpClient busy(server.port());
  send_bytes(busy, post_of(hold_call));
  HttpClient idle(server.port());
  ASSERT_EQ(idle.post(R"({"jsonrpc":"2.0","method":"raw","id":1})").status, 200u);
  HttpClient half(server.port());
  send_bytes(half, post_of(R"({"jsonrpc":"2.0","method":"tally","id":2})").substr(0, 100));
  HttpClient silent(server.port());
  WsClient ws_idle(server.port());
  WsClient ws_busy(server.port());
  ws_busy.send(
      R"([{"jsonrpc":"2.0","method":"hold","id":1},{"jsonrpc":"2.0","method":"raw","id":2}])");
  ASSERT_TRUE(eventually([] { return holding == 2; })) << holding;
  const auto tally_before = tally.load();

  server.handle().stop();
  EXPECT_TRUE(refuses_connections(server.port()));
  EXPECT_EQ(idle.send_raw_until_close(""), "");
  EXPECT_EQ(half.send_raw_until_close(R"(,"params":null})"), "");
  EXPECT_EQ(silent.send_raw_until_close(""), "");
  EXPECT_EQ(ws_idle.close_code(), 1001);
  EXPECT_FALSE(server.handle().is_stopped());

  hold_open = true;
  const std::string answer = busy.send_raw_until_close(post_of(hold_call));
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 200 OK\r\n"));
  EXPECT_THAT(answer, ::testing::HasSubstr("\r\nConnection: close\r\n"));
  EXPECT_THAT(answer, ::testing::EndsWith(result_response("7", R"("held")")));
  EXPECT_EQ(ws_busy.receive(), "[" + result_response("1", R"("held")") + "," +
                                   result_response("2", R"("null")") + "]");
  EXPECT_EQ(ws_busy.close_code(), 1001);
  // The server reads on until the peer closes too, so that what the peer sent meanwhile does
  // not make the kernel reset the connection before the answer is read.
  busy.socket().close();
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(10)));
  EXPECT_EQ(tally.load(), tally_before);
}

// The second stage does not wait for running calls: what they answer is never sent.
TEST(Stop, TheSecondStageEndsEverything) {
  TestServer server;
  const HeldCalls held;
  HttpClient busy(server.port());
  send_bytes(busy, post_of(hold_call));
  WsClient ws(server.port());
  ws.send(hold_call);
  ASSERT_TRUE(eventually([] { return holding == 2; })) << holding;

  server.handle().stop();
  server.handle().stop_now();
  EXPECT_EQ(ws.close_code(), 0);
  hold_open = true;
  EXPECT_EQ(busy.send_raw_until_close(""), "");
  EXPECT_TRUE(server.wait_stopped(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace quillkit::jsonrpc::testing
