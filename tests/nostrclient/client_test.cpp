// The client against test relays: publishing, fetching, relay management and every fault mode
// the test relay can put on.

#include "quillkit/nostrclient/net/client.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <list>
#include <map>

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

class ClientTest : public ::testing::Test {
 protected:
  // Clears the clients in the destructor body, while `io_` is still alive and running, before the
  // members themselves are torn down.
  ~ClientTest() override { clients_.clear(); }

  Client& make_client(ClientOptions options = quick()) {
    clients_.emplace_back(io_.executor(), keys_, options);
    return clients_.back();
  }

  // Short backoffs make reconnects quick, and 5 s bounds both the wait for a connection and the
  // wait for a relay's OK.
  static ClientOptions quick() {
    ClientOptions options;
    options.first_backoff = 20ms;
    options.max_backoff = 100ms;
    options.connect_wait = 5s;
    options.ok_timeout = 5s;
    return options;
  }

  template <typename T>
  T run(asio::awaitable<T> task) {
    return io_.run(std::move(task));
  }

  // True for a client with no relays.
  static bool all_connected(const Client& client) {
    for (const auto& relay : client.relays())
      if (relay.status() != RelayStatus::Connected) return false;
    return true;
  }

  // A signed kind-1 event at a given time; `salt` makes the content and so the id differ.
  Event note(std::uint64_t created_at, const std::string& salt, std::uint16_t kind = 1) {
    std::array<std::uint8_t, 32> aux{};
    return EventBuilder(kind, salt).sign(keys_, created_at, aux);
  }

  IoThreads io_;
  Keys keys_ = Keys::generate();
  std::list<Client> clients_;
};

std::vector<std::string> urls(const std::vector<RelayUrl>& list) {
  std::vector<std::string> out;
  for (const auto& url : list)
    out.push_back(url.to_string());
  return out;
}

// A trailing "/" normalises to the same relay, so the second add returns false. A copy of the
// client sees the same map. Relays stay Initialized and are not dialled until connect(). A relay
// handle taken before removal reports Terminated afterwards.
TEST_F(ClientTest, ManagesItsRelayMapWithoutConnecting) {
  TestRelay relay;
  auto& client = make_client();
  EXPECT_EQ(client.add_relay(relay.url()), true);
  EXPECT_EQ(client.add_relay(relay.url() + "/"), false) << "the same relay, normalised";
  auto copy = client;
  ASSERT_EQ(copy.relays().size(), 1u) << "copies share one relay map";
  EXPECT_EQ(copy.relays()[0].url().to_string(), relay.url());
  EXPECT_EQ(copy.relays()[0].status(), RelayStatus::Initialized);
  EXPECT_EQ(relay.connections_opened(), 0u);

  struct Refusal {
    std::string url;
    std::string message;
  };
  for (const auto& [url, message] :
       std::vector<Refusal>{{"http://relay.example.com", "Unsupported scheme"},
                            {"wss://a://b", "Multiple scheme separators"},
                            {"relay.example.com", "relative URL without a base"}}) {
    EXPECT_EQ(client.add_relay(url).error().message(), message) << url;
  }
  EXPECT_EQ(client.remove_relay("ws://127.0.0.1:1").error().message(), "relay not found");

  auto held = client.relays()[0];
  EXPECT_TRUE(client.remove_relay(relay.url()));
  EXPECT_TRUE(client.relays().empty());
  EXPECT_EQ(held.status(), RelayStatus::Terminated);
}

TEST_F(ClientTest, ConnectAllStartsOnlyRelaysThatAreNotUnderWay) {
  TestRelay relay;
  auto options = quick();
  options.first_backoff = 60s;  // a refused relay stays disconnected for the whole test
  auto& client = make_client(options);
  ASSERT_TRUE(client.add_relay(relay.url()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return all_connected(client); }));

  TestRelay gone;
  auto gone_url = gone.url();
  gone.stop();
  ASSERT_TRUE(client.add_relay(gone_url));
  // Returns a copy of the matching relay handle, or throws so that a missing relay fails the test
  // loudly.
  auto find = [&](const std::string& url) {
    for (const auto& r : client.relays())
      if (r.url().to_string() == url) return r;
    throw std::logic_error("no such relay");
  };
  client.connect();
  ASSERT_TRUE(eventually([&] { return find(gone_url).status() == RelayStatus::Disconnected; }));
  // This second connect must neither restart the disconnected relay, which its 60 s backoff keeps
  // down, nor open a second connection to the connected one.
  client.connect();
  EXPECT_EQ(find(gone_url).status(), RelayStatus::Disconnected);
  EXPECT_EQ(find(relay.url()).status(), RelayStatus::Connected);
  // The relay counts a handshake before the client sees it complete: a second connection would
  // be counted by now.
  EXPECT_EQ(relay.connections_opened(), 1u) << "a connected relay is not connected twice";
}

// Before any relay is added, publishing fails with "no relays". Afterwards each relay has one
// outcome: the good relay is sent, the refusing one is "blocked: …", and the silent one is "timed
// out" after the 1 s ok_timeout. The relay added after connect() is "relay not connected". The
// published id is recorded in seen_ids.
TEST_F(ClientTest, PublishReportsEveryRelaysOutcome) {
  TestRelay good, refusing, silent;
  refusing.set_faults({.refuse_events = true});
  silent.set_faults({.silent = true});
  auto options = quick();
  options.ok_timeout = 1s;  // the silent relay's bound; the others answer well within it
  auto& client = make_client(options);
  EXPECT_EQ(run(client.send_event_builder(EventBuilder(1, "hi"))).error().message(), "no relays");

  for (auto* relay : {&good, &refusing, &silent})
    ASSERT_TRUE(client.add_relay(relay->url()));
  client.connect();
  ASSERT_TRUE(client.add_relay("ws://127.0.0.1:1"));  // added after the connect-all: never started

  auto output = run(client.send_event_builder(EventBuilder(1, "hello")));
  ASSERT_TRUE(output);
  EXPECT_EQ(urls(output->sent), std::vector<std::string>{good.url()});
  std::map<std::string, std::string> failed;
  for (const auto& [url, why] : output->failed)
    failed[url.to_string()] = why;
  ASSERT_EQ(failed.size(), 3u);
  EXPECT_TRUE(failed[refusing.url()].starts_with("blocked: ")) << failed[refusing.url()];
  EXPECT_TRUE(failed[silent.url()].starts_with("timed out")) << failed[silent.url()];
  EXPECT_EQ(failed["ws://127.0.0.1:1"], "relay not connected");
  ASSERT_EQ(good.events().size(), 1u);
  EXPECT_NE(good.events()[0].find(output->id.to_hex()), std::string::npos);
  EXPECT_TRUE(client.seen_ids().contains(output->id));
}

// A wss URL to a relay without TLS fails its handshake, and publishing reports that. Then, with
// max_message at 1024, a stored event of over 4096 bytes is not returned, and the connection ends.
TEST_F(ClientTest, RelaysThatCannotBeTrustedOrReadAreDropped) {
  TestRelay relay;
  relay.add_event(note(10, std::string(4096, 'x')).to_json());
  auto options = quick();
  options.connect_wait = 300ms;
  options.first_backoff = 60s;
  options.max_message = 1024;
  auto& client = make_client(options);
  // The test relay speaks no TLS, so the handshake of a wss URL fails.
  auto wss = "wss://127.0.0.1:" + std::to_string(relay.port());
  ASSERT_TRUE(client.add_relay(wss));
  client.connect();
  ASSERT_TRUE(eventually([&] { return client.relays()[0].status() == RelayStatus::Disconnected; }));
  auto output = run(client.send_event_builder(EventBuilder(1, "secret")));
  ASSERT_TRUE(output);
  ASSERT_EQ(output->failed.size(), 1u);
  EXPECT_TRUE(output->failed[0].second.starts_with("relay not connected: TLS handshake failed"))
      << output->failed[0].second;
  EXPECT_EQ(relay.events().size(), 1u) << "nothing reached the relay in the clear";

  ASSERT_TRUE(client.remove_relay(wss));
  ASSERT_TRUE(client.add_relay(relay.url()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return all_connected(client); }));
  auto events = run(client.fetch_events(Filter(), 5s));
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
  EXPECT_TRUE(eventually([&] { return client.relays()[0].status() == RelayStatus::Disconnected; }))
      << "a message above the cap ends the connection";
}

TEST_F(ClientTest, PublishReachesARelayAgainAfterItRestarts) {
  TestRelay relay;
  auto& client = make_client();
  ASSERT_TRUE(client.add_relay(relay.url()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return all_connected(client); }));
  relay.stop();
  ASSERT_TRUE(eventually([&] { return !all_connected(client); }));
  relay.start();
  auto output = run(client.send_event_builder(EventBuilder(1, "back")));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->sent.size(), 1u);
}

// Relay `a` also sends events that do not match, such as the kind-7 reaction, and these are
// dropped. The forged note fails verification. e2, held by both relays, is returned once.
TEST_F(ClientTest, FetchMergesVerifiesFiltersAndOrders) {
  TestRelay a, b;
  auto e1 = note(100, "one"), e2 = note(200, "two"), e3 = note(200, "three"), e4 = note(50, "four");
  auto reaction = note(300, "not a note", 7);
  auto forged = note(10, "forged");
  forged.content = "changed after signing";
  for (const auto& e : {e1, e2, reaction})
    a.add_event(e.to_json());
  for (const auto& e : {e2, e3, e4, forged})
    b.add_event(e.to_json());
  a.set_faults({.unmatched_events = true});

  auto& client = make_client();
  EXPECT_EQ(run(client.fetch_events(Filter().kind(1), 1s)).error().message(), "no relays");
  ASSERT_TRUE(client.add_relay(a.url()));
  ASSERT_TRUE(client.add_relay(b.url()));
  client.connect();

  auto events = run(client.fetch_events(Filter().kind(1), 5s));
  ASSERT_TRUE(events);
  // e2 and e3 share time 200, so they come first, in ascending id order. e1 at 100 follows, then
  // e4 at 50. With limit 2, only the two at 200 remain.
  auto [low, high] = std::minmax(e2.id, e3.id);
  std::vector<EventId> expected = {low, high, e1.id, e4.id};
  std::vector<EventId> got;
  for (const auto& e : *events)
    got.push_back(e.id);
  EXPECT_EQ(got, expected) << "newest first, equal times by ascending id, each once";

  Filter limited = Filter().kind(1);
  limited.limit = 2;
  auto newest = run(client.fetch_events(limited, 5s));
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 2u);
  EXPECT_EQ((*newest)[0].id, low);
  EXPECT_EQ((*newest)[1].id, high);
}

// The liar spoils the signatures of both its events. Its bad copy of `kept` must not take the
// place of the honest relay's good copy.
TEST_F(ClientTest, FetchDropsBadSignaturesWhateverTheirSource) {
  TestRelay honest, liar;
  auto kept = note(10, "kept"), shadowed = note(20, "shadowed");
  honest.add_event(kept.to_json());
  liar.add_event(shadowed.to_json());
  liar.add_event(kept.to_json());
  liar.set_faults({.bad_signatures = true});
  auto& client = make_client();
  ASSERT_TRUE(client.add_relay(honest.url()));
  ASSERT_TRUE(client.add_relay(liar.url()));
  client.connect();
  auto events = run(client.fetch_events(Filter(), 5s));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  EXPECT_EQ(events->front(), kept)
      << "the forged copy neither comes back nor hides the genuine one";
}

// The flooding relay sends events with created_at = 1000 + n without end, and the fetch with limit
// 3 keeps the newest three. A newest time above 1002 shows that more than three were read. A CLOSE
// is sent when the fetch ends.
TEST_F(ClientTest, FetchWithALimitAnswersWithTheNewestFromARelayThatNeverStops) {
  TestRelay flooding;
  flooding.set_faults({.flood = [&](std::uint64_t n) {
    return note(1000 + n, "flood " + std::to_string(n)).to_json();
  }});
  auto& client = make_client();
  ASSERT_TRUE(client.add_relay(flooding.url()));
  client.connect();
  Filter limited = Filter().kind(1);
  limited.limit = 3;
  auto events = run(client.fetch_events(limited, 1s));
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 3u);
  // The relay's events grow newer one by one and are read in order, so the answer is the last
  // three read before the time-out.
  auto newest = (*events)[0].created_at;
  EXPECT_GT(newest, 1002u);
  EXPECT_EQ((*events)[1].created_at, newest - 1);
  EXPECT_EQ((*events)[2].created_at, newest - 2);
  EXPECT_TRUE(eventually([&] { return flooding.received().back().starts_with(R"(["CLOSE",)"); }));
}

// One relay closes mid-fetch, one delays EOSE by 60 s, and one never answers. The fetch still ends
// at 1.5 s with the one event, merged from every relay that sent it.
TEST_F(ClientTest, FetchEndsAtTheTimeOutWhateverTheRelaysDo) {
  TestRelay dying, slow, silent, good;
  auto event = note(10, "x");
  for (auto* relay : {&dying, &slow, &silent, &good})
    relay->add_event(event.to_json());
  dying.set_faults({.close_mid_fetch = true});
  slow.set_faults({.eose_delay = 60s});
  silent.set_faults({.silent = true});
  auto& client = make_client();
  for (auto* relay : {&dying, &slow, &silent, &good})
    ASSERT_TRUE(client.add_relay(relay->url()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return all_connected(client); }));

  auto events = run(client.fetch_events(Filter(), 1500ms));
  ASSERT_TRUE(events);
  EXPECT_EQ(events->size(), 1u);
  // Every relay that still listens is told that the subscription is over.
  for (auto* relay : {&slow, &silent, &good}) {
    EXPECT_TRUE(eventually([&] {
      const auto got = relay->received();
      return !got.empty() && got.back().starts_with(R"(["CLOSE",)");
    })) << relay->url();
  }
}

// connect() is never called, so the only relay cannot be asked, and the error carries its reason.
TEST_F(ClientTest, FetchFailsWhenNoRelayCanBeAsked) {
  auto& client = make_client();
  ASSERT_TRUE(client.add_relay("ws://127.0.0.1:1"));
  auto events = run(client.fetch_events(Filter(), 1s));
  ASSERT_FALSE(events);
  EXPECT_EQ(events.error().message(), "no relay could be asked: relay not connected");
}

// The fetch runs on the I/O threads through a future. Once the relay has the REQ, removing that
// relay ends its part, and the fetch completes with no events long before 60 s.
TEST_F(ClientTest, RemovingARelayEndsItsPartInAFetch) {
  TestRelay slow;
  slow.set_faults({.eose_delay = 60s});
  auto& client = make_client();
  ASSERT_TRUE(client.add_relay(slow.url()));
  client.connect();
  ASSERT_TRUE(eventually([&] { return all_connected(client); }));
  auto fetch = asio::co_spawn(io_.executor(), client.fetch_events(Filter(), 60s), asio::use_future);
  ASSERT_TRUE(eventually([&] { return !slow.received().empty(); }));
  ASSERT_TRUE(client.remove_relay(slow.url()));
  auto events = fetch.get();
  ASSERT_TRUE(events);
  EXPECT_TRUE(events->empty());
}

}  // namespace
