// relays.add, relays.remove, relays.list and relays.connect, called through the relay group's
// method table on a client that talks to the test relay.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "quillfend/src/rpc/relays/mod.hpp"
#include "quillkit/json/value.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace json = quillkit::json;
namespace jsonrpc = quillkit::jsonrpc;
namespace nc = quillkit::nostrclient;
using namespace std::chrono_literals;
using quillfend::rpc::RpcContext;
using quillkit::test_support::eventually;
using quillkit::test_support::IoThreads;
using quillkit::test_support::TestRelay;

class RelaysMethodsTest : public ::testing::Test {
 protected:
  // Builds the method table from a context whose client is replaced by one with a 60 s backoff.
  // client_ is assigned from context.client before the context is moved into registration, and the
  // tests read relay status through client_.
  RelaysMethodsTest() {
    nc::ClientOptions options;
    // A relay that refuses the connection stays Disconnected for the whole test.
    options.first_backoff = 60s;
    options.max_backoff = 60s;
    // new_rpc_context builds the context with its own generated keys. The client it holds is
    // replaced on the next line by one carrying these options.
    auto context = quillfend::rpc::new_rpc_context(io_.executor(), nc::Keys::generate());
    context.client = nc::Client(io_.executor(), nc::Keys::generate(), options);
    client_ = context.client;
    // value() throws and fails the test if registration is refused. The registration result is
    // turned into the table that call looks names up in.
    methods_ = quillfend::rpc::register_relays_methods(std::move(context)).value().into_methods();
  }

  // Empties the method table in the destructor body, which runs before any member is destroyed.
  ~RelaysMethodsTest() override { methods_ = {}; }

  // Runs the named method's async callback to completion on io_. An unregistered name returns an
  // error with code 0 rather than crashing, so a misspelt method shows up as a failed comparison.
  jsonrpc::MethodResult call(std::string_view method, std::string params = "null") {
    const auto* callback = methods_.find(method);
    if (callback == nullptr)
      return std::unexpected(jsonrpc::ErrorObject{0, "not registered", std::nullopt});
    // std::get throws std::bad_variant_access if the entry holds anything other than an
    // AsyncCallback, which fails the test.
    return io_.run(std::get<jsonrpc::AsyncCallback>(*callback)(std::move(params)));
  }

  // The answer as compact JSON, or "error {code}: {message}" (with " data" when it has any).
  std::string answer(std::string_view method, std::string params = "null") {
    auto result = call(method, std::move(params));
    if (result) return json::write(*result);
    return "error " + std::to_string(result.error().code) + ": " + result.error().message +
           (result.error().data ? " data" : "");
  }

  // Matches the exact URL text in the client's relay snapshot, so callers must pass the written
  // (normalised) form that relays.list shows.
  nc::RelayStatus status_of(const std::string& url) const {
    for (const auto& relay : client_.relays()) {
      if (relay.url().to_string() == url) return relay.status();
    }
    // No test here expects Banned, so the caller's comparison fails as well as this check.
    ADD_FAILURE() << "no relay " << url;
    return nc::RelayStatus::Banned;
  }

  // Concatenates without escaping, so the URL must contain no quote or backslash. For example,
  // params_for("") gives {"url":""}.
  static std::string params_for(const std::string& url) { return R"({"url":")" + url + R"("})"; }

  IoThreads io_;
  // io_ is declared first, so it is constructed before this initializer asks for its executor.
  nc::Client client_{io_.executor(), nc::Keys::generate()};
  jsonrpc::Methods methods_;
};

// The answer echoes the URL as sent, while the list shows it with scheme and host lower-cased and
// ws's default port 80 dropped. A trailing slash is kept.
TEST_F(RelaysMethodsTest, AddEchoesTheTextAndListShowsTheWrittenForm) {
  struct Case {
    std::string sent;
    std::string listed;
  };
  const std::vector<Case> cases = {
      {"WSS://Relay.Example.COM", "wss://relay.example.com"},
      {"wss://trailing.example.com/", "wss://trailing.example.com/"},
      {"ws://Port.Example.com:80", "ws://port.example.com"},
  };
  std::vector<std::string> listed;
  for (const auto& [sent, written] : cases) {
    EXPECT_EQ(answer("relays.add", params_for(sent)), R"({"added":")" + sent + R"("})");
    listed.push_back('"' + written + '"');
  }
  // The snapshot is ordered by normalised URL.
  std::sort(listed.begin(), listed.end());
  std::string expected = "[";
  for (const auto& url : listed)
    expected += (expected.size() > 1 ? "," : "") + url;
  EXPECT_EQ(answer("relays.list"), expected + "]");
}

// The second spelling differs from the first only in scheme case and a trailing slash, so it names
// the same relay.
TEST_F(RelaysMethodsTest, AddingARelayAgainKeepsOneEntryWrittenAsFirstAdded) {
  TestRelay relay;
  ASSERT_EQ(answer("relays.add", params_for(relay.url())), R"({"added":")" + relay.url() + R"("})");
  const auto again = "WS://127.0.0.1:" + std::to_string(relay.port()) + "/";
  // The answer echoes the new spelling, but the list keeps the form written for the first add.
  EXPECT_EQ(answer("relays.add", params_for(again)), R"({"added":")" + again + R"("})");
  EXPECT_EQ(answer("relays.list"), R"([")" + relay.url() + R"("])");
  // Adding never connects.
  EXPECT_EQ(status_of(relay.url()), nc::RelayStatus::Initialized);
  // connections_opened counts the handshakes the test relay saw, so zero shows the add made no
  // attempt to connect.
  EXPECT_EQ(relay.connections_opened(), 0u);

  // Nor does adding it again disturb a live connection. The relay counts a handshake before the
  // client can see it complete, so the counts are settled once the client is connected.
  ASSERT_TRUE(call("relays.connect"));
  ASSERT_TRUE(eventually([&] { return status_of(relay.url()) == nc::RelayStatus::Connected; }));
  ASSERT_EQ(relay.connections_opened(), 1u);
  // After this re-add, one opened and zero closed connections show the live connection was neither
  // dropped nor replaced.
  EXPECT_TRUE(call("relays.add", params_for(relay.url())));
  EXPECT_EQ(status_of(relay.url()), nc::RelayStatus::Connected);
  EXPECT_EQ(relay.connections_opened(), 1u);
  EXPECT_EQ(relay.connections_closed(), 0u);
}

// Every refused call must leave the one kept relay in place, which the final list checks. Error
// -32000 puts the method's verb, the URL as sent (even an empty one), then the client's message.
TEST_F(RelaysMethodsTest, RefusedAddsAndRemovesLeaveTheMapAsItWas) {
  ASSERT_EQ(answer("relays.add", params_for("wss://kept.example.com")),
            R"({"added":"wss://kept.example.com"})");
  const std::pair<std::string, std::string> cases[] = {
      {"relays.add", "http://relay.example.com"},
      {"relays.add", ""},
      {"relays.add", "wss://a://b"},
      {"relays.remove", "wss://missing.example.com"},
      {"relays.remove", "https://kept.example.com"},
  };
  const std::string expected[] = {
      "error -32000: failed to add relay http://relay.example.com: Client error: Unsupported "
      "scheme",
      "error -32000: failed to add relay : Client error: relative URL without a base",
      "error -32000: failed to add relay wss://a://b: Client error: Multiple scheme separators",
      "error -32000: failed to remove relay wss://missing.example.com: Client error: relay not "
      "found",
      "error -32000: failed to remove relay https://kept.example.com: Client error: Unsupported "
      "scheme",
  };
  // cases and expected are parallel arrays matched by index, so a new case needs an entry at the
  // same position in both.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(answer(cases[i].first, params_for(cases[i].second)), expected[i]) << cases[i].second;
  }
  EXPECT_EQ(answer("relays.list"), R"(["wss://kept.example.com"])");
}

TEST_F(RelaysMethodsTest, RemoveTakesTheRelayOutWhateverTheSpelling) {
  TestRelay relay;
  ASSERT_TRUE(call("relays.add", params_for(relay.url())));
  const auto spelled = "WS://127.0.0.1:" + std::to_string(relay.port()) + "/";
  EXPECT_EQ(answer("relays.remove", params_for(spelled)), R"({"removed":")" + spelled + R"("})");
  EXPECT_EQ(answer("relays.list"), "[]");
  // The first remove already took the relay out, so the same spelling now finds nothing.
  EXPECT_EQ(answer("relays.remove", params_for(spelled)),
            "error -32000: failed to remove relay " + spelled + ": Client error: relay not found");
}

TEST_F(RelaysMethodsTest, ParametersAreReadByTheSharedRule) {
  struct Case {
    std::string method;
    std::string params;
    std::string expected;
  };
  // Order matters: the array-form add puts in a relay that the next case removes, so the
  // relays.list cases see an empty map.
  const std::vector<Case> cases = {
      {"relays.add", "null",
       "error -32602: invalid type: null, expected struct AddParams at line 1 column 4"},
      {"relays.add", "{}", "error -32602: missing field `url` at line 1 column 2"},
      {"relays.add", R"({"uri":"wss://a.example.com"})",
       "error -32602: missing field `url` at line 1 column 29"},
      {"relays.remove", "[]",
       "error -32602: invalid length 0, expected struct RemoveParams with 1 element at line 1 "
       "column 2"},
      {"relays.remove", "{\n  \"url\": 7\n}",
       "error -32602: invalid type: integer `7`, expected a string at line 2 column 10"},
      // The array form, and keys the record does not declare.
      {"relays.add", R"(["wss://array.example.com"])", R"({"added":"wss://array.example.com"})"},
      {"relays.remove", R"({"force":true,"url":"wss://array.example.com"})",
       R"({"removed":"wss://array.example.com"})"},
      // relays.list reads nothing it is sent.
      {"relays.list", R"({"url":5})", "[]"},
      {"relays.list", "[1,2]", "[]"},
      {"relays.list", "null", "[]"},
  };
  for (const auto& [method, params, expected] : cases) {
    EXPECT_EQ(answer(method, params), expected) << method << " " << params;
  }
}

// Every params form gets the same -32000 refusal, and no connect is started in the background.
TEST_F(RelaysMethodsTest, ConnectWithoutRelaysSpawnsNothing) {
  for (const char* params : {"null", "{}", "[]"}) {
    EXPECT_EQ(answer("relays.connect", params),
              "error -32000: no relays configured; call relays.add first");
  }
}

TEST_F(RelaysMethodsTest, ConnectCountsAndStartsTheRelaysInTheBackground) {
  TestRelay relay;
  ASSERT_TRUE(call("relays.add", params_for(relay.url())));
  // The counts are taken before connecting. The relay that was just added is still Initialized and
  // counts as disconnected, so a background connect is spawned.
  EXPECT_EQ(answer("relays.connect"),
            R"({"connected":0,"connecting":0,"disconnected":1,"spawned_connect":true})");
  ASSERT_TRUE(eventually([&] { return status_of(relay.url()) == nc::RelayStatus::Connected; }));
  EXPECT_EQ(answer("relays.connect", R"({"ignored":true})"),
            R"({"connected":1,"connecting":0,"disconnected":0,"spawned_connect":false})");
}

// down's URL is kept and the relay is then stopped, so its connection is refused. With the 60 s
// backoff it stays Disconnected for the rest of the test.
TEST_F(RelaysMethodsTest, ConnectSpawnsForADisconnectedRelayItCannotStart) {
  TestRelay up;
  TestRelay down;
  const auto down_url = down.url();
  down.stop();
  ASSERT_TRUE(call("relays.add", params_for(up.url())));
  ASSERT_TRUE(call("relays.add", params_for(down_url)));
  ASSERT_TRUE(call("relays.connect"));
  ASSERT_TRUE(eventually([&] {
    return status_of(up.url()) == nc::RelayStatus::Connected &&
           status_of(down_url) == nc::RelayStatus::Disconnected;
  }));
  // One relay is still disconnected, so another connect is spawned even though that relay cannot
  // start.
  EXPECT_EQ(answer("relays.connect"),
            R"({"connected":1,"connecting":0,"disconnected":1,"spawned_connect":true})");
}

}  // namespace
