// The test relay is the yardstick of every relay test, so its own behaviour is pinned here with
// a plain synchronous WebSocket client that shares no code with the Nostr client.

#include "support/test_relay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <string>

#include "support/bounded_io.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using quillkit::test_support::HttpReply;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;
using quillkit::test_support::within;

// Three fixture events: kEvent1 and kEvent2 are kind 1 with created_at 10 and 20, kEvent3 is kind
// 7 by the same author as kEvent1, and only kEvent1 has a "t" tag. Every count asserted below
// follows from exactly these fields.
const std::string kEvent1 =
    R"({"id":"aa","pubkey":"p1","created_at":10,"kind":1,"tags":[["t","x"]],"content":"one","sig":"s0"})";
const std::string kEvent2 =
    R"({"id":"bb","pubkey":"p2","created_at":20,"kind":1,"tags":[],"content":"two","sig":"s0"})";
const std::string kEvent3 =
    R"({"id":"cc","pubkey":"p1","created_at":20,"kind":7,"tags":[],"content":"three","sig":"s0"})";

// A minimal blocking WebSocket client on its own io_context. The handshake and every read go
// through within(), so a relay that stops answering makes the call end with an error instead of
// hanging the test.
class Peer {
 public:
  explicit Peer(std::uint16_t port) : ws_(io_) {
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    // This is the throwing overload of connect, so a refused connection raises
    // boost::system::system_error before any handshake starts, which the restart test expects.
    beast::get_lowest_layer(ws_).connect(endpoint);
    const auto shaken =
        within(io_, ws_, [&](auto done) { ws_.async_handshake("127.0.0.1", "/", done); });
    if (shaken.ec) throw beast::system_error(shaken.ec);
  }
  // Writes are plain blocking writes and are not bounded by within(). Only the handshake and the
  // reads are.
  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  std::string next() {
    beast::flat_buffer buffer;
    // Any read error, whether a cut, a close or the bound being reached, is thrown, so a test that
    // expects one more message fails loudly instead of comparing an empty string.
    if (const auto read = receive(buffer); read.ec) throw beast::system_error(read.ec);
    return beast::buffers_to_string(buffer.data());
  }
  // Reads until EOSE, or until the connection is cut; returns every message, the last included.
  std::vector<std::string> until_eose() {
    std::vector<std::string> out;
    for (;;) {
      beast::flat_buffer buffer;
      // A read error here just ends the list without throwing. That is how the close_mid_fetch
      // case is seen: the list ends without an EOSE.
      if (receive(buffer).ec) return out;
      out.push_back(beast::buffers_to_string(buffer.data()));
      // The EOSE message itself is kept in the list, so a REQ that matches n events yields n + 1
      // messages.
      if (out.back().starts_with(R"(["EOSE")")) return out;
    }
  }

 private:
  quillkit::test_support::IoOutcome receive(beast::flat_buffer& buffer) {
    return within(io_, ws_, [&](auto done) { ws_.async_read(buffer, done); });
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
};

// A duplicate EVENT is still answered with OK true, but with a "duplicate:" reason. The filter
// kinds [1] matches aa (created_at 10) and bb (20) but not the kind 7 event cc, so newest first
// gives bb, aa, then EOSE: 3 messages.
TEST(TestRelay, AnswersEventsAndRequestsNewestFirst) {
  TestRelay relay;
  Peer peer(relay.port());
  peer.send(R"(["EVENT",)" + kEvent1 + "]");
  EXPECT_EQ(peer.next(), R"(["OK","aa",true,""])");
  peer.send(R"(["EVENT",)" + kEvent1 + "]");
  EXPECT_EQ(peer.next(), R"(["OK","aa",true,"duplicate: already have this event"])");
  relay.add_event(kEvent2);
  relay.add_event(kEvent3);
  peer.send(R"(["REQ","s",{"kinds":[1]}])");
  auto got = peer.until_eose();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(got[0].starts_with(R"(["EVENT","s",{"id":"bb")")) << got[0];
  EXPECT_TRUE(got[1].starts_with(R"(["EVENT","s",{"id":"aa")")) << got[1];
  EXPECT_EQ(got[2], R"(["EOSE","s"])");
}

TEST(TestRelay, MatchesFiltersAsNip01Says) {
  TestRelay relay;
  for (const auto& e : {kEvent1, kEvent2, kEvent3})
    relay.add_event(e);
  struct Case {
    std::string filters;
    std::size_t events;
  };
  // Traced counts: authors p1 gives aa and cc (2); #t x gives aa only; since 15 with until 20
  // includes both events at 20 and excludes aa at 10 (2). Two filters are ORed, so kind 7 (cc) or
  // author p2 (bb) gives 2. An empty authors list matches nothing.
  for (const auto& c : std::vector<Case>{{R"({"authors":["p1"]})", 2},
                                         {R"({"ids":["cc"]})", 1},
                                         {R"({"#t":["x"]})", 1},
                                         {R"({"since":15,"until":20})", 2},
                                         {R"({"kinds":[1],"limit":1})", 1},
                                         {R"({"kinds":[7]},{"authors":["p2"]})", 2},
                                         {R"({"authors":[]})", 0}}) {
    // Each case opens its own connection, so every REQ can reuse the id "s" without meeting an
    // earlier subscription on the same connection.
    Peer peer(relay.port());
    peer.send(R"(["REQ","s",)" + c.filters + "]");
    EXPECT_EQ(peer.until_eose().size(), c.events + 1) << c.filters;
  }
}

TEST(TestRelay, MisbehavesOnRequest) {
  TestRelay relay;
  relay.add_event(kEvent1);
  relay.add_event(kEvent3);

  // Each set_faults call passes a whole RelayFaults in which every field not named keeps its
  // default. Because of this, each step below runs without the faults of the step before.
  relay.set_faults({.refuse_events = true});
  Peer refused(relay.port());
  refused.send(R"(["EVENT",)" + kEvent2 + "]");
  EXPECT_TRUE(refused.next().starts_with(R"(["OK","bb",false,"blocked: )"));

  relay.set_faults({.close_mid_fetch = true});
  Peer cut(relay.port());
  cut.send(R"(["REQ","s",{}])");
  // The empty filter matches both stored events, yet only the first EVENT arrives before the cut,
  // and no EOSE follows.
  auto partial = cut.until_eose();
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_TRUE(partial[0].starts_with(R"(["EVENT")"));

  // kinds [1] matches only kEvent1, and unmatched_events adds kEvent3 after it. The result is
  // EVENT, EVENT, EOSE. The first event's stored sig "s0" comes back as "s1".
  relay.set_faults({.bad_signatures = true, .unmatched_events = true});
  Peer liar(relay.port());
  liar.send(R"(["REQ","s",{"kinds":[1]}])");
  auto lies = liar.until_eose();
  ASSERT_EQ(lies.size(), 3u);
  EXPECT_NE(lies[0].find(R"("sig":"s1")"), std::string::npos) << lies[0];
  EXPECT_NE(lies[1].find(R"("kind":7)"), std::string::npos) << lies[1];
}

TEST(TestRelay, RestartsOnTheSamePortAndKeepsItsEvents) {
  TestRelay relay;
  relay.add_event(kEvent1);
  auto port = relay.port();
  relay.stop();
  // Once the relay is stopped, nothing listens on the old port, so Peer's connect throws.
  EXPECT_THROW(Peer{port}, boost::system::system_error);
  relay.start();
  // start() binds the same port again. The event added before stop() is still served: 1 EVENT plus
  // EOSE makes 2.
  EXPECT_EQ(relay.port(), port);
  Peer peer(port);
  peer.send(R"(["REQ","s",{}])");
  EXPECT_EQ(peer.until_eose().size(), 2u);
}

TEST(TestRelay, AnswersPlainHttpWithTheConfiguredReply) {
  TestRelay relay;
  relay.set_http_reply({.status = 200, .content_type = "application/nostr+json", .body = "{}"});
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), relay.port()));
  http::request<http::empty_body> request(http::verb::get, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::accept, "application/nostr+json");
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  ASSERT_FALSE(
      within(io, stream, [&](auto done) { http::async_read(stream, buffer, response, done); }).ec);
  EXPECT_EQ(response.result_int(), 200u);
  EXPECT_EQ(response.body(), "{}");
  EXPECT_EQ(response[http::field::content_type], "application/nostr+json");
  // The relay keeps the Accept header of the plain HTTP request it last answered.
  EXPECT_EQ(relay.last_http_accept(), "application/nostr+json");
}

// What bounds every read of the tests' clients: a peer that never answers ends the read at the
// bound, with the client's socket closed (SO_RCVTIMEO left such a read waiting for good).
TEST(BoundedIo, AReadFromAPeerThatNeverAnswersEndsAtTheBound) {
  asio::io_context io;
  // The acceptor never accepts in this test, but the kernel still completes the connect. Nothing
  // ever writes, so the read can only end at the 100 ms bound.
  asio::ip::tcp::acceptor quiet(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket client(io);
  client.connect(quiet.local_endpoint());
  std::array<char, 16> buffer{};
  const auto read = within(io, client, std::chrono::milliseconds(100),
                           [&](auto done) { client.async_read_some(asio::buffer(buffer), done); });
  EXPECT_EQ(read.ec, asio::error::timed_out);
  EXPECT_FALSE(client.is_open());
}

}  // namespace
