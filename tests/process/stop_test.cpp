// The daemon's stop under load: what its callers had begun is answered, what they had not is
// dropped, and a second signal cuts the wait short.

#include <gtest/gtest.h>
#include <signal.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <future>
#include <optional>
#include <string>

#include "tests/e2e/rpc_client.hpp"
#include "tests/process/daemon_process.hpp"
#include "tests/support/bounded_io.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_relay.hpp"
#include "tests/support/wait.hpp"

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using quillfend::testing::message_lines;
using quillfend::testing::RunningDaemon;
using quillfend::testing::start_on_free_port;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;
using quillkit::test_support::eventually;
using quillkit::test_support::TestRelay;
using quillkit::test_support::within;

const std::string publish_body =
    R"({"jsonrpc":"2.0","id":1,"method":"events.note.publish","params":{"content":"late"}})";
const std::string publish_head =
    "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
    std::to_string(publish_body.size()) + "\r\n\r\n";

// A daemon with one relay that stores events at once but holds its OK answers back, connected
// and ready to take a publish.
class Stopping : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_.set_faults({.hold_oks = true});
    port_ = start_on_free_port(
        daemon_,
        [&](std::uint16_t port) {
          write_file(dir_ / "config.toml",
                     "[metadata]\n[config]\nlogs_dir = \"logs\"\nrpc_addr = \"127.0.0.1:" +
                         std::to_string(port) + "\"\nrelays = [\"" + relay_.url() + "\"]\n");
        },
        dir_.path(), {"--allow-generate-identity"});
    ASSERT_TRUE(daemon_->wait_until_catching(SIGTERM)) << daemon_->out();
    ASSERT_TRUE(eventually([&] { return relay_.connections() == 1; }));
  }

  // A publish over HTTP, answered once the relay's OK comes; it has reached the relay when this
  // returns.
  std::future<quillfend::e2e::RpcOutcome> publish_in_flight() {
    auto answer = std::async(std::launch::async, [port = port_] {
      quillfend::e2e::RpcHttpClient client(port);
      return client.call("events.note.publish", R"({"content":"in flight"})");
    });
    EXPECT_TRUE(eventually([&] { return relay_.events().size() == 1; }));
    return answer;
  }

  void stop_with(int signal) {
    daemon_->send_signal(signal);
    ASSERT_TRUE(daemon_->wait_for_output("Shutting down\u2026")) << daemon_->out();
  }

  TestRelay relay_;
  const TempDir dir_;
  std::optional<RunningDaemon> daemon_;
  std::uint16_t port_ = 0;
};

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
  }
  void write(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Whatever comes until the daemon closes the connection.
  std::string read_to_end() {
    std::string text;
    for (;;) {
      char chunk[4096];
      auto [ec, n] = within(io_, socket_,
                            [&](auto done) { socket_.async_read_some(asio::buffer(chunk), done); });
      text.append(chunk, n);
      if (ec) return text;
    }
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

class IdleWebSocket {
 public:
  explicit IdleWebSocket(std::uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/");
  }
  // The code of the daemon's close frame, 0 when the connection ends without one.
  std::uint16_t close_code() {
    boost::beast::flat_buffer buffer;
    (void)within(io_, ws_, [&](auto done) { ws_.async_read(buffer, done); });
    return ws_.reason().code;
  }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
};

// The publish that reached the relay before the signal is answered with its id and the relay
// among those that took it; a WebSocket caller is told the server goes away; a request still
// being sent is dropped and never runs.
TEST_F(Stopping, CallsBegunBeforeTheSignalAreAnswered) {
  IdleWebSocket websocket(port_);
  RawConnection unfinished(port_);
  unfinished.write(publish_head + publish_body.substr(0, 20));
  auto answer = publish_in_flight();

  stop_with(SIGTERM);
  EXPECT_EQ(websocket.close_code(), 1001);
  EXPECT_EQ(unfinished.read_to_end(), "");
  relay_.release_held_oks();
  const auto reply = answer.get();
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->error_code(), 0) << reply->text;
  const auto events = relay_.events();
  ASSERT_EQ(events.size(), 1u);
  const auto& id = reply->result().find("id")->as_string();
  EXPECT_NE(events[0].find("\"id\":\"" + id + "\""), std::string::npos) << events[0];
  const auto& sent = reply->result().find("sent")->as_array();
  ASSERT_EQ(sent.size(), 1u) << reply->text;
  EXPECT_EQ(sent[0].as_string().rfind(relay_.url(), 0), 0u) << reply->text;

  const auto run = daemon_->finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  const auto lines = message_lines(run.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "INFO Shutdown signal received, terminating...");
  EXPECT_EQ(lines.back(), "INFO Shutting down\u2026");
}

// A second signal does not wait for the relay: the daemon ends at once, as after a normal stop,
// and the call it cut off goes unanswered.
TEST_F(Stopping, ASecondSignalEndsTheWaitForCalls) {
  auto answer = publish_in_flight();
  stop_with(SIGINT);
  daemon_->send_signal(SIGTERM);
  const auto run = daemon_->finish();
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(answer.get());
  EXPECT_EQ(message_lines(run.out).back(), "INFO Shutting down\u2026");
}

}  // namespace
