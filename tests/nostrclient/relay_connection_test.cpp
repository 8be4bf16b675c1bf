// The connection's life against the test relay: statuses, reconnecting, and the routing of
// OK, EVENT and EOSE to the calls that wait for them.

#include "net/relay_connection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/relay_message.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/log.hpp"
#include "support/bounded_io.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace asio = boost::asio;
using namespace quillkit::nostrclient;
using namespace std::chrono_literals;
using quillkit::test_support::eventually;
using quillkit::test_support::IoThreads;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;
using quillkit::test_support::TestRelayOptions;
using quillkit::test_support::within;

// The failure text, or empty for a success.
std::string reason(const std::expected<void, RelayError>& outcome) {
  return outcome ? std::string() : outcome.error().message();
}

class RelayConnectionTest : public ::testing::Test {
 protected:
  ~RelayConnectionTest() override {
    for (auto& connection : made_)
      connection->terminate();
  }

  std::shared_ptr<RelayConnection> connect_to(const TestRelay& relay,
                                              RelayOptions options = quick()) {
    Endpoint endpoint{false, "127.0.0.1", relay.port(), "/"};
    auto connection = std::make_shared<RelayConnection>(io_.executor(), endpoint, options, nullptr);
    made_.push_back(connection);
    return connection;
  }

  static RelayOptions quick() {
    RelayOptions options;
    options.first_backoff = 20ms;
    options.max_backoff = 100ms;
    return options;
  }

  template <typename T>
  T run(std::shared_ptr<RelayConnection> connection, asio::awaitable<T> task) {
    return IoThreads::run_on(connection->strand(), std::move(task));
  }

  IoThreads io_;
  std::vector<std::shared_ptr<RelayConnection>> made_;
  Keys keys_ = Keys::generate();
};

TEST_F(RelayConnectionTest, MovesThroughItsStatusesAndReconnectsAfterARestart) {
  TestRelay relay;
  auto connection = connect_to(relay);
  EXPECT_EQ(connection->status(), RelayStatus::Initialized);
  EXPECT_TRUE(connection->start());
  EXPECT_NE(connection->status(), RelayStatus::Initialized);
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  EXPECT_FALSE(connection->start()) << "a connected relay is left alone";

  relay.stop();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Disconnected; }));
  EXPECT_FALSE(connection->start()) << "a disconnected relay reconnects by itself";
  relay.start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  // Counted before the client saw the handshake: one connection before the restart, one after.
  EXPECT_EQ(relay.connections_opened(), 2u);

  connection->terminate();
  EXPECT_EQ(connection->status(), RelayStatus::Terminated);
  ASSERT_TRUE(eventually([&] { return relay.connections_closed() == 2; }));
  EXPECT_TRUE(connection->start()) << "a terminated relay may be started again";
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
}

TEST_F(RelayConnectionTest, PublishReportsEachOutcome) {
  TestRelay relay;
  auto connection = connect_to(relay);
  auto publish = [&](std::chrono::milliseconds ok_wait) {
    auto event = EventBuilder(1, "hello").sign(keys_);
    return run(connection, connection->publish(event.id, event_message(event), 2s, ok_wait));
  };

  auto unstarted = publish(1s);
  EXPECT_EQ(reason(unstarted), "relay not connected");

  connection->start();
  EXPECT_TRUE(publish(5s)) << "waits for the connection, then for OK";
  EXPECT_EQ(relay.events().size(), 1u);

  relay.set_faults({.refuse_events = true});
  EXPECT_EQ(reason(publish(5s)).substr(0, 9), "blocked: ");

  relay.set_faults({.silent = true});
  EXPECT_EQ(reason(publish(50ms)), "timed out after 0 s waiting for the relay's OK");

  relay.set_faults({.close_mid_fetch = false});
  relay.stop();
  ASSERT_TRUE(eventually([&] { return connection->status() != RelayStatus::Connected; }));
  relay.start();
  EXPECT_TRUE(publish(5s)) << "a disconnected relay is waited for";
}

// Enough waits at once that the map of OK waits grows (and rehashes) while the first ones still
// wait; each time-out must take its own wait out and leave the others to be answered.
TEST_F(RelayConnectionTest, ManyOkWaitsTimeOutTogetherWithoutDisturbingLaterOnes) {
  TestRelay relay;
  relay.set_faults({.silent = true});
  auto connection = connect_to(relay);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  std::vector<std::future<std::expected<void, RelayError>>> waiting;
  for (int i = 0; i < 64; ++i) {
    auto event = EventBuilder(1, std::to_string(i)).sign(keys_);
    waiting.push_back(asio::co_spawn(connection->strand(),
                                     connection->publish(event.id, event_message(event), 1s, 300ms),
                                     asio::use_future));
  }
  for (auto& outcome : waiting)
    EXPECT_EQ(reason(outcome.get()), "timed out after 0 s waiting for the relay's OK");

  relay.set_faults({});
  auto event = EventBuilder(1, "answered").sign(keys_);
  EXPECT_TRUE(run(connection, connection->publish(event.id, event_message(event), 1s, 5s)));
}

TEST_F(RelayConnectionTest, ALostConnectionEndsTheWaitsOnIt) {
  TestRelay relay;
  relay.set_faults({.silent = true});
  auto connection = connect_to(relay);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  auto event = EventBuilder(1, "hello").sign(keys_);
  auto waiting = asio::co_spawn(connection->strand(),
                                connection->publish(event.id, event_message(event), 1s, 60s),
                                asio::use_future);
  ASSERT_TRUE(eventually([&] { return !relay.received().empty(); }));
  relay.stop();
  EXPECT_EQ(reason(waiting.get()), "connection lost");
}

TEST_F(RelayConnectionTest, APeerThatStopsAnsweringPingsIsDisconnected) {
  TestRelay relay;
  relay.set_faults({.frozen = true});
  auto options = quick();
  options.first_backoff = 60s;
  options.socket.idle_timeout = 500ms;
  auto connection = connect_to(relay, options);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  EXPECT_TRUE(eventually([&] { return connection->status() == RelayStatus::Disconnected; }));
}

// A relay with nothing to say still answers pings: several idle times pass on one connection.
TEST_F(RelayConnectionTest, AQuietPeerThatAnswersPingsStaysConnected) {
  TestRelay relay;
  relay.set_faults({.silent = true});
  auto options = quick();
  options.socket.idle_timeout = 200ms;
  auto connection = connect_to(relay, options);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));
  // Nothing to wait for: what is asserted is that nothing happens over five idle times.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(connection->status(), RelayStatus::Connected);
  EXPECT_EQ(relay.connections_opened(), 1u);
}

// A relay removed while its opening handshake waits for an answer: the attempt is cut, and no
// closing handshake starts under the handshake's own read.
TEST_F(RelayConnectionTest, TerminatingDuringTheOpeningHandshakeCutsIt) {
  asio::io_context io;
  asio::ip::tcp::acceptor mute(io, {asio::ip::make_address("127.0.0.1"), 0});
  Endpoint endpoint{false, "127.0.0.1", mute.local_endpoint().port(), "/"};
  auto connection = std::make_shared<RelayConnection>(io_.executor(), endpoint, quick(), nullptr);
  made_.push_back(connection);
  connection->start();

  asio::ip::tcp::socket peer(io);
  ASSERT_FALSE(within(io, mute, [&](auto done) { mute.async_accept(peer, done); }).ec);
  std::array<char, 4096> request{};
  auto read_some = [&] {
    return within(io, peer, [&](auto done) { peer.async_read_some(asio::buffer(request), done); });
  };
  ASSERT_GT(read_some().bytes, 0u) << "the upgrade request arrives";
  connection->terminate();
  EXPECT_EQ(connection->status(), RelayStatus::Terminated);
  boost::system::error_code ec;
  while (!ec)
    ec = read_some().ec;
  EXPECT_EQ(ec, asio::error::eof) << "the client cuts the connection";
}

TEST_F(RelayConnectionTest, SubscriptionDeliversUntilEoseAndThenCloses) {
  TestRelay relay;
  for (int i = 0; i < 3; ++i)
    relay.add_event(EventBuilder(1, std::to_string(i)).sign(keys_).to_json());
  auto connection = connect_to(relay);
  connection->start();
  std::vector<std::string> got;  // the sink runs on the strand, the test reads after the end
  auto sink = [&](std::string_view json) { got.emplace_back(json); };
  auto asked = run(connection,
                   connection->subscribe("s1", R"(["REQ","s1",{}])", sink, Clock::now() + 10s, 5s));
  EXPECT_TRUE(asked);
  EXPECT_EQ(got.size(), 3u);
  ASSERT_TRUE(eventually([&] {
    const auto got = relay.received();
    return !got.empty() && got.back() == R"(["CLOSE","s1"])";
  }));

  // The deadline falls long before EOSE but leaves the three stored events ample time to arrive
  // on a loaded machine under a sanitizer (100 ms did not).
  relay.set_faults({.eose_delay = 60s});
  auto late = run(connection,
                  connection->subscribe("s2", R"(["REQ","s2",{}])", sink, Clock::now() + 2s, 5s));
  EXPECT_TRUE(late) << "the relay was asked; the deadline only ends the wait";
  EXPECT_EQ(got.size(), 6u);
}

// The test relay sends a message of more than 4 KiB in frames of 4 KiB, so these sizes cover a
// message in one read, in several frames, past a mebibyte and exactly at the cap.
TEST_F(RelayConnectionTest, MessagesOfManyFramesArriveWholeUpToTheCap) {
  TestRelay relay;
  std::vector<std::string> sent;
  for (const std::size_t size : {1, 1500, 5000, 3 * 1024 * 1024 + 7}) {
    sent.push_back(EventBuilder(1, std::string(size, 'x')).sign(keys_).to_json());
    relay.add_event(sent.back());
  }
  auto options = quick();
  options.socket.max_message = std::string_view(R"(["EVENT","s1",])").size() + sent.back().size();
  auto connection = connect_to(relay, options);
  connection->start();
  std::vector<std::string> got;
  auto sink = [&](std::string_view json) { got.emplace_back(json); };
  EXPECT_TRUE(run(connection,
                  connection->subscribe("s1", R"(["REQ","s1",{}])", sink, Clock::now() + 10s, 5s)));
  // The relay sends its stored events in its own order.
  std::ranges::sort(got);
  std::ranges::sort(sent);
  EXPECT_EQ(got, sent);
  EXPECT_EQ(connection->status(), RelayStatus::Connected);
}

// A relay that keeps talking but never reads. Its small receive buffer fills after a few
// kilobytes and the client's send buffer after a few megabytes; past that every write waits.
class StalledRelayTest : public RelayConnectionTest {
 protected:
  using Outcome = std::future<std::expected<void, RelayError>>;
  struct Flood {
    std::vector<Outcome> waiting;  // the publishes still waiting for their OK
    std::string refusal;           // why the last one failed at once
  };

  StalledRelayTest() { relay_.set_faults({.deaf = true}); }

  // Publishes one large message again and again until a publish fails without waiting for its
  // OK or the connection ends, at most `most` times.
  Flood publish_until_refused(const std::shared_ptr<RelayConnection>& connection,
                              std::chrono::milliseconds ok_wait, int most = 200) {
    const auto event = EventBuilder(1, std::string(1024 * 1024, 'x')).sign(keys_);
    const auto message = event_message(event);
    Flood flood;
    for (int i = 0; i < most; ++i) {
      auto outcome =
          asio::co_spawn(connection->strand(), connection->publish(event.id, message, 0ms, ok_wait),
                         asio::use_future);
      // A turn of the strand behind the publish: one that failed at once has finished by then.
      run(connection, []() -> asio::awaitable<void> { co_return; }());
      if (outcome.wait_for(0s) == std::future_status::ready) {
        flood.refusal = reason(outcome.get());
        return flood;
      }
      flood.waiting.push_back(std::move(outcome));
      // The relay counts a connection before the client sees it open: the first one is gone,
      // and what followed would go to the next.
      if (relay_.connections_opened() > 1) break;
    }
    return flood;
  }

  TestRelay relay_{TestRelayOptions{.receive_buffer = 4096}};
};

TEST_F(StalledRelayTest, ASendPastTheQueuesBytesFailsAtOnceAndTheRestAnswerAtTheirOkWait) {
  auto options = quick();
  options.socket.write_timeout = 60s;
  auto connection = connect_to(relay_, options);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));

  auto [waiting, refusal] = publish_until_refused(connection, 2s);
  EXPECT_EQ(refusal, "send queue full") << "after " << waiting.size() << " publishes";
  EXPECT_GE(waiting.size(), 16u) << "16 MiB are taken before the queue is full";
  EXPECT_LT(waiting.size(), 4096u) << "the bytes bound it, not the count";
  for (auto& outcome : waiting)
    EXPECT_EQ(reason(outcome.get()), "timed out after 2 s waiting for the relay's OK");
  EXPECT_EQ(connection->status(), RelayStatus::Connected) << "a full queue is no reason to cut";
  EXPECT_TRUE(relay_.received().empty());
}

// The disconnect's reason shows only in the relay's log records.
std::mutex captured_mutex;
std::vector<std::string> captured;
const quillkit::nostrclient::log::Sink kCapture{
    .enabled = [](log::Level, std::string_view target) { return target == log::kRelayTarget; },
    .write =
        [](log::Level, std::string_view, std::string_view message) {
          std::lock_guard lock(captured_mutex);
          captured.emplace_back(message);
        }};

struct CapturingLog {
  CapturingLog() { log::set_sink(&kCapture); }
  ~CapturingLog() { log::set_sink(nullptr); }
};

bool was_logged(const std::string& record) {
  std::lock_guard lock(captured_mutex);
  return std::find(captured.begin(), captured.end(), record) != captured.end();
}

TEST_F(StalledRelayTest, AWriteThatMakesNoProgressCutsTheConnectionAtItsDeadline) {
  CapturingLog capture;
  auto options = quick();
  options.socket.write_timeout = 300ms;
  auto connection = connect_to(relay_, options);
  connection->start();
  ASSERT_TRUE(eventually([&] { return connection->status() == RelayStatus::Connected; }));

  auto [waiting, refusal] = publish_until_refused(connection, 60s);
  ASSERT_FALSE(waiting.empty()) << refusal;
  ASSERT_EQ(waiting.front().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(reason(waiting.front().get()), "connection lost");
  const auto address = "ws://127.0.0.1:" + std::to_string(relay_.port()) + "/";
  EXPECT_TRUE(was_logged("disconnected from " + address + ": connection lost: timed out"));

  ASSERT_TRUE(eventually([&] {
    return relay_.connections_opened() >= 2 && connection->status() == RelayStatus::Connected;
  })) << "it reconnects on its schedule";
}

}  // namespace
