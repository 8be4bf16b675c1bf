// The wait between the stop request and the runtime's drop ends on the first of three things:
// the server has nothing left, a second signal, or the bound. Told apart by which one ended it.

#include "quillfend/src/drain.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <string>

#include "tests/support/io_threads.hpp"
#include "tests/support/wait.hpp"

namespace {

namespace asio = boost::asio;
namespace jsonrpc = quillkit::jsonrpc;
using quillfend::DrainEnd;
using namespace std::chrono_literals;

// Calls of "hang" begun so far.
std::atomic<int> hanging{0};

jsonrpc::Methods methods() {
  jsonrpc::Methods table;
  (void)table.add("ping", jsonrpc::SyncCallback{[](std::string_view) -> jsonrpc::MethodResult {
                    return quillkit::json::Value("pong");
                  }});
  // Runs until the server cuts it off.
  (void)table.add(
      "hang", jsonrpc::AsyncCallback{[](std::string) -> asio::awaitable<jsonrpc::MethodResult> {
        ++hanging;
        asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await forever.async_wait(asio::use_awaitable);
        co_return quillkit::json::Value("woke");
      }});
  return table;
}

std::string post(std::string_view method) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":")" + std::string(method) + "\"}";
  return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct Case {
  const char* name;
  bool call_running;
  bool second_signal;
  std::chrono::milliseconds bound;
  DrainEnd end;
};

class Drain : public ::testing::TestWithParam<Case> {};

// Idle connections, HTTP and WebSocket, are no reason to wait: the bound is far off, and the
// wait ends because the server has stopped. A call that never ends holds the wait until the
// second signal or the bound, and is then cut off, so that the server stops.
TEST_P(Drain, EndsOnTheFirstOfItsReasons) {
  const Case& test = GetParam();
  quillkit::test_support::SerialContexts connections(2);
  auto listener =
      jsonrpc::Listener::bind(connections.executors(), {asio::ip::make_address("127.0.0.1"), 0});
  ASSERT_TRUE(listener);
  const auto port = listener->local_endpoint().port();
  const auto server = jsonrpc::start(std::move(*listener), methods());

  asio::io_context clients;
  asio::ip::tcp::socket idle(clients);
  idle.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::write(idle, asio::buffer(post("ping")));
  std::string answer;
  asio::read_until(idle, asio::dynamic_buffer(answer), "\"pong\"}");
  boost::beast::websocket::stream<asio::ip::tcp::socket> websocket(clients);
  websocket.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  websocket.handshake("127.0.0.1", "/");
  asio::ip::tcp::socket busy(clients);
  if (test.call_running) {
    busy.connect({asio::ip::make_address("127.0.0.1"), port});
    const int before = hanging.load();
    asio::write(busy, asio::buffer(post("hang")));
    // A request not yet read whole when the stop comes would be dropped, not waited for.
    ASSERT_TRUE(quillkit::test_support::eventually([&] { return hanging.load() > before; }));
  }

  asio::io_context driver;
  auto signals = quillfend::runtime::ShutdownSignal::install(driver.get_executor());
  server.stop();
  if (test.second_signal) ::kill(::getpid(), SIGTERM);
  auto ended =
      asio::co_spawn(driver, quillfend::drain({server, signals}, test.bound), asio::use_future);
  driver.run();
  EXPECT_EQ(ended.get(), test.end);
  auto stopped =
      asio::co_spawn(connections.executors().front(), server.stopped(), asio::use_future);
  EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Stop, Drain,
                         ::testing::Values(Case{"idle", false, false, std::chrono::minutes(2),
                                                DrainEnd::Finished},
                                           Case{"second_signal", true, true,
                                                std::chrono::minutes(2), DrainEnd::SecondSignal},
                                           Case{"bound", true, false, 50ms, DrainEnd::TimedOut}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
