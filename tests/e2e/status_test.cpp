// relays.status over JSON-RPC, with test relays serving (or failing to serve) their information
// documents over plain HTTP.

#include "quillfend/src/rpc/relays/status.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/test_daemon.hpp"
#include "quillkit/json/value.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace asio = boost::asio;
namespace json = quillkit::json;
using namespace std::chrono_literals;
using asio::ip::tcp;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::eventually;
using quillkit::test_support::HttpReply;
using quillkit::test_support::IoThreads;
using quillkit::test_support::TestRelay;

// Accepts connections and never answers; counts how many are open at once.
class SilentServer {
 public:
  explicit SilentServer(asio::any_io_executor executor)
      : state_(std::make_shared<State>(executor)), port_(state_->acceptor.local_endpoint().port()) {
    asio::co_spawn(executor, accept_loop(state_), asio::detached);
  }
  // The acceptor belongs to the io threads: it is closed there, and lives on until its loop ends.
  ~SilentServer() {
    // Closing makes the pending async_accept finish with an error, so accept_loop returns. Open
    // connections are not closed here: each hold coroutine ends only when its peer goes away.
    asio::post(state_->acceptor.get_executor(), [state = state_] { state->acceptor.close(); });
  }

  [[nodiscard]] std::string url(std::string_view path) const {
    return "ws://127.0.0.1:" + std::to_string(port_) + "/" + std::string(path);
  }
  // A high-water mark: it only ever rises, so it still reports the peak after the connections have
  // closed.
  [[nodiscard]] int most_open_at_once() const { return state_->most; }

 private:
  // Shared by the owner, the accept loop and every hold coroutine. The counters are atomic because
  // the coroutines run on the io threads while the test thread reads `most`.
  struct State {
    explicit State(asio::any_io_executor executor)
        : acceptor(executor, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}
    tcp::acceptor acceptor;
    std::atomic<int> open = 0;
    std::atomic<int> most = 0;
  };

  // Each accepted socket gets its own detached coroutine, so the loop goes straight back to
  // accepting and any number of connections can be held at once. Any accept error, including the
  // one that close causes, ends the loop.
  static asio::awaitable<void> accept_loop(std::shared_ptr<State> state) {
    for (;;) {
      auto [ec, socket] =
          co_await state->acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(state->acceptor.get_executor(), hold(std::move(socket), state),
                     asio::detached);
    }
  }

  // Reads (and drops) until the peer goes away, so that a closed connection stops counting.
  static asio::awaitable<void> hold(tcp::socket socket, std::shared_ptr<State> state) {
    // The pre-increment gives the count including this connection. The loop raises `most` only
    // when this count is larger. A failed compare_exchange_weak reloads `most`, so the loop stops
    // once `most` is at least `open` or the exchange succeeds. For example, with most 1 and a
    // second connection, open is 2 and most becomes 2.
    const int open = ++state->open;
    int most = state->most;
    while (open > most && !state->most.compare_exchange_weak(most, open)) {
    }
    // The bytes are dropped. Only a read error, such as end of stream when the client closes,
    // leaves the loop, and only then does the open count fall.
    std::array<char, 512> buffer{};
    for (;;) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                     asio::as_tuple(asio::use_awaitable));
      if (ec) break;
    }
    --state->open;
  }

  std::shared_ptr<State> state_;
  std::uint16_t port_;
};

class StatusTest : public ::testing::Test {
 protected:
  // Without connecting, every relay stays Initialized. The only traffic that reaches a test relay
  // is then the HTTP fetch of its document.
  void add(const std::string& url) { daemon_.add_relay(url, /*connect=*/false); }

  // The answer over HTTP as compact JSON, or "error {code}: {message}"; no params member when
  // `params` is absent.
  std::string status(std::optional<std::string_view> params) {
    // Each call opens a fresh HTTP client. An error with a code of -32602, the message "bad" and a
    // data member reads as "error -32602: bad data". A transport failure fails the expectation and
    // yields "no reply".
    auto reply = daemon_.http().call("relays.status", params);
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return "no reply";
    if (reply->is_error()) {
      return "error " + std::to_string(reply->error_code()) + ": " + reply->error_message() +
             (reply->error_has_data() ? " data" : "");
    }
    return json::write(reply->result());
  }

  // Each relay's object as compact JSON, by its url.
  static std::map<std::string, std::string> by_url(const json::Value& items) {
    // Keying by url makes the comparison independent of the order of the answer array. Every item
    // must have a url member.
    std::map<std::string, std::string> out;
    for (const auto& item : items.as_array())
      out.emplace(item.find("url")->as_string(), json::write(item));
    return out;
  }
  std::map<std::string, std::string> items(std::string_view params) {
    // An error string or "no reply" does not parse as JSON. The expectation then reports it, and
    // the empty map makes the callers' size assertions fail instead of crashing.
    auto answer = json::parse(status(params));
    EXPECT_TRUE(answer && answer->is_array());
    return answer && answer->is_array() ? by_url(*answer) : std::map<std::string, std::string>{};
  }

  TestDaemon daemon_;
  // Runs the handler directly where a test needs a shorter time-out than the method's own.
  IoThreads io_;
};

// The members of a relay at 127.0.0.1 that was never connected, up to the document.
std::string local_item(const std::string& url, std::uint16_t port, std::string nip11 = {}) {
  // Members are in sorted key order to match json::write of a parsed value, so nip11 goes between
  // host and onion. The port is always written because a local test relay never uses a default
  // port.
  return R"({"host":"127.0.0.1",)" + (nip11.empty() ? "" : R"("nip11":)" + nip11 + ",") +
         R"("onion":false,"port":)" + std::to_string(port) +
         R"(,"scheme":"ws","status":"Initialized","url":")" + url + R"("})";
}

TEST_F(StatusTest, ParametersMustBePresentAndAskForNoDocumentByDefault) {
  // An absent params member is read as null, so both give the same text. Column 4 is the position
  // just past "null".
  const std::string null_params =
      "error -32602: invalid type: null, expected struct StatusParams at line 1 column 4";
  EXPECT_EQ(status(std::nullopt), null_params);
  EXPECT_EQ(status("null"), null_params);
  EXPECT_EQ(status(R"({"include_nip11":"true"})"),
            "error -32602: invalid type: string \"true\", expected a boolean at line 1 column 23");
  EXPECT_EQ(status(R"({"include_nip11":null})"),
            "error -32602: invalid type: null, expected a boolean at line 1 column 21");
  // With no relays added, the answer is an empty array both for an empty positional list and for
  // [true].
  EXPECT_EQ(status("[]"), "[]");
  EXPECT_EQ(status("[true]"), "[]");

  TestRelay relay;
  relay.set_http_reply({200, "application/nostr+json", R"({"name":"served"})"});
  add(relay.url());
  // Every form leaves the nip11 member out: the empty object, the empty list, the explicit false
  // and an unknown member beside false, which is ignored.
  for (const char* params : {"{}", "[]", "[false]", R"({"include_nip11":false,"other":1})"}) {
    EXPECT_EQ(status(params), "[" + local_item(relay.url(), relay.port()) + "]") << params;
  }
  // The WebSocket route must give the same list as HTTP.
  auto over_websocket = daemon_.websocket().call("relays.status", "{}");
  ASSERT_TRUE(over_websocket) << over_websocket.error();
  EXPECT_EQ(json::write(over_websocket->result()),
            "[" + local_item(relay.url(), relay.port()) + "]");
  // Without documents nothing is asked of the relay's HTTP side.
  EXPECT_EQ(relay.last_http_accept(), "");
}

TEST_F(StatusTest, UrlPartsComeFromTheWrittenForm) {
  // Default ports (443 for wss, 80 for ws) are dropped from the url and give no port member, while
  // 8443 is kept as one. The path survives. onion is true only for a host ending in ".onion", so
  // "onion" and "notonion" both stay false.
  const std::map<std::string, std::string> cases = {
      {"wss://relay.example.com",
       R"({"host":"relay.example.com","onion":false,"scheme":"wss","status":"Initialized","url":"wss://relay.example.com"})"},
      {"wss://default.example.com:443",
       R"({"host":"default.example.com","onion":false,"scheme":"wss","status":"Initialized","url":"wss://default.example.com"})"},
      {"ws://plain.example.com:80/path",
       R"({"host":"plain.example.com","onion":false,"scheme":"ws","status":"Initialized","url":"ws://plain.example.com/path"})"},
      {"wss://other.example.com:8443",
       R"({"host":"other.example.com","onion":false,"port":8443,"scheme":"wss","status":"Initialized","url":"wss://other.example.com:8443"})"},
      {"ws://hidden2xyz.onion",
       R"({"host":"hidden2xyz.onion","onion":true,"scheme":"ws","status":"Initialized","url":"ws://hidden2xyz.onion"})"},
      {"wss://onion",
       R"({"host":"onion","onion":false,"scheme":"wss","status":"Initialized","url":"wss://onion"})"},
      {"wss://notonion",
       R"({"host":"notonion","onion":false,"scheme":"wss","status":"Initialized","url":"wss://notonion"})"},
  };
  for (const auto& [added, _] : cases)
    add(added);
  // The answer is keyed by the written url, not the added one, so each expected object is looked
  // up through the url inside it.
  const auto answer = items("[false]");
  ASSERT_EQ(answer.size(), cases.size());
  for (const auto& [added, expected] : cases) {
    const auto url = json::parse(expected)->find("url")->as_string();
    ASSERT_TRUE(answer.contains(url)) << url;
    EXPECT_EQ(answer.at(url), expected) << added;
  }
}

TEST_F(StatusTest, DocumentsAreShownOnlyWhenTheBodyReadsAsOne) {
  struct Case {
    HttpReply reply;
    std::string nip11;  // empty: no member
  };
  // A description of 1 << 20 characters inside the object wrapper, so the body is just over a
  // mebibyte.
  const std::string big = R"({"name":"big","description":")" + std::string(1 << 20, 'a') + R"("})";
  // Only seven members are kept, with missing ones as null, and others such as limitation and fees
  // are dropped. A 404 body that parses is still shown. An HTML body, a string among
  // supported_nips, and the oversized body leave the member out.
  const std::vector<Case> cases = {
      {{200, "application/nostr+json",
        R"({"name":"full","supported_nips":[1,11],"limitation":{"max_message_length":16384},"fees":{"admission":[{"amount":1}]},"icon":"https://example.com/i.png","software":"x","version":null})"},
       R"({"contact":null,"description":null,"name":"full","pubkey":null,"software":"x","supported_nips":[1,11],"version":null})"},
      {{404, "application/json", R"({"name":"gone"})"},
       R"({"contact":null,"description":null,"name":"gone","pubkey":null,"software":null,"supported_nips":null,"version":null})"},
      {{200, "text/html", "<html><body>relay</body></html>"}, ""},
      {{200, "application/nostr+json", R"({"supported_nips":[1,"11"]})"}, ""},
      {{200, "application/nostr+json", big}, ""},
  };
  // Held through unique_ptr, so growing the vector never moves a TestRelay.
  std::vector<std::unique_ptr<TestRelay>> relays;
  for (const auto& c : cases) {
    relays.push_back(std::make_unique<TestRelay>());
    relays.back()->set_http_reply(c.reply);
    add(relays.back()->url());
  }
  // The positional and named forms must agree. Every fetch, whatever the relay answered, must have
  // asked for application/nostr+json.
  for (const char* params : {"[true]", R"({"include_nip11":true})"}) {
    const auto answer = items(params);
    ASSERT_EQ(answer.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const auto& relay = *relays[i];
      EXPECT_EQ(answer.at(relay.url()), local_item(relay.url(), relay.port(), cases[i].nip11))
          << "case " << i;
      EXPECT_EQ(relay.last_http_accept(), "application/nostr+json");
    }
  }
}

// All twenty urls reach one test relay and differ only by path, so each one must still get the
// shared document.
TEST_F(StatusTest, EveryRelayGetsItsDocumentWhenThereAreMoreThanFetchAtOnce) {
  TestRelay relay;
  relay.set_http_reply({200, "application/nostr+json", R"({"name":"shared"})"});
  constexpr int kRelays = 20;
  for (int i = 0; i < kRelays; ++i)
    add(relay.url() + "/" + std::to_string(i));
  const auto answer = items("[true]");
  ASSERT_EQ(answer.size(), std::size_t{kRelays});
  for (const auto& [url, item] : answer)
    EXPECT_NE(item.find(R"("name":"shared")"), std::string::npos) << url;
}

TEST_F(StatusTest, RelaysThatNeverAnswerAreFetchedInTurnAndLeftWithout) {
  SilentServer silent(io_.executor());
  const std::vector<std::string> quiet = {silent.url("a"), silent.url("b"), silent.url("c")};
  for (const auto& url : quiet)
    add(url);
  TestRelay served;
  served.set_http_reply({200, "application/nostr+json", R"({"name":"served"})"});
  add(served.url());

  // The handler runs directly with a time-out of 500 ms for each fetch. The three silent urls then
  // cost about a second and a half in turn.
  const auto answer = io_.run(quillfend::rpc::relays_status("[true]", daemon_.context(), 500ms));
  ASSERT_TRUE(answer) << answer.error().message();
  const auto objects = by_url(*answer);
  ASSERT_EQ(objects.size(), 4u);
  for (const auto& url : quiet)
    EXPECT_EQ(objects.at(url).find("nip11"), std::string::npos) << objects.at(url);
  // The served relay still gets its document after the quiet ones gave up.
  EXPECT_NE(objects.at(served.url()).find(R"("nip11":{)"), std::string::npos);
  // One after the other: the server may see the next fetch arrive just before it notices that
  // the last one gave up, never all three at once.
  EXPECT_LE(silent.most_open_at_once(), 2);
}

TEST_F(StatusTest, EachStatusIsReadBeforeThatRelaysDocumentIsFetched) {
  SilentServer silent(io_.executor());
  const std::string url = silent.url("a");
  add(url);
  // Started as a future so that the test thread can act while the handler waits on the silent
  // fetch. The 1 s time-out lets the fetch give up, so the handler finishes.
  auto answer =
      asio::co_spawn(io_.executor(), quillfend::rpc::relays_status("[true]", daemon_.context(), 1s),
                     asio::use_future);
  // The document's fetch is under way: start the relay's connection meanwhile.
  ASSERT_TRUE(eventually([&] { return silent.most_open_at_once() >= 1; }));
  // Connecting moves the relay out of Initialized while its document is still being fetched.
  auto connect = daemon_.http().call("relays.connect", "[]");
  ASSERT_TRUE(connect && !connect->is_error());
  ASSERT_TRUE(eventually([&] {
    for (const auto& relay : daemon_.context().client.relays()) {
      if (relay.status() != quillkit::nostrclient::RelayStatus::Initialized) return true;
    }
    return false;
  }));
  // Blocks until the fetch times out. The reported status must still be Initialized, which shows
  // the status was read before the fetch began.
  const auto items = answer.get();
  ASSERT_TRUE(items) << items.error().message();
  ASSERT_EQ(items->as_array().size(), 1u);
  EXPECT_EQ(items->as_array()[0].find("status")->as_string(), "Initialized");
}

}  // namespace
