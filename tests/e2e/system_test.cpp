// The system methods and the rules every method shares: the parameter reader's texts and
// positions, the relay test before parameters, and error objects without `data`.

#include <gtest/gtest.h>

#include <string>

#include "e2e/test_daemon.hpp"
#include "quillfend/src/rpc/error.hpp"
#include "quillkit/json/value.hpp"

namespace {

namespace json = quillkit::json;
using quillfend::e2e::RpcResponse;
using quillfend::e2e::TestDaemon;
using quillfend::rpc::RpcError;

// A transport failure fails the expectation and returns an empty response. Later checks then fail
// on its values instead of reading an empty expected.
RpcResponse call(TestDaemon& daemon, std::string_view method,
                 std::optional<std::string_view> params = std::nullopt) {
  auto outcome = daemon.http().call(method, params);
  EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error());
  return outcome ? std::move(*outcome) : RpcResponse{};
}

TEST(SystemMethods, AnswerWhateverTheirParameters) {
  TestDaemon daemon;
  // The four forms are absent, null, an array and an object. Each call uses a new client, so the
  // request id, and the exact text, is the same every time.
  for (const auto params :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"null"},
        std::optional<std::string_view>{"[1,2,3]"},
        std::optional<std::string_view>{R"({"meaningless": {"x": []}})"}}) {
    EXPECT_EQ(call(daemon, "system.ping", params).text,
              R"({"jsonrpc":"2.0","id":1,"result":"pong"})");
    const auto help = call(daemon, "system.help", params);
    // The list keeps its group order, system first, then events, then relays, rather than one
    // alphabetical order.
    EXPECT_EQ(json::write(help.result()),
              R"(["system.get_info","system.help","system.ping","events.listing.list",)"
              R"("events.listing.publish","events.note.list","events.note.publish",)"
              R"("events.profile.list","events.profile.publish","relays.add","relays.connect",)"
              R"("relays.list","relays.remove","relays.status"])");
  }
  // Checked by suffix. The uptime is 0 because the daemon has only just started.
  const auto info = call(daemon, "system.get_info", "{}");
  EXPECT_TRUE(
      info.text.ends_with(R"("result":{"build":"unknown","uptime_secs":0,"version":"0.1.0"}})"))
      << info.text;
}

TEST(Parameters, ReaderTextsCountWithinTheParamsText) {
  TestDaemon daemon;
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"relays.add", "{}"}, "missing field `url` at line 1 column 2"},
      {{"relays.remove", "[]"},
       "invalid length 0, expected struct RemoveParams with 1 element at line 1 column 2"},
      {{"relays.add", "{\n  \"url\": 5\n}"},
       "invalid type: integer `5`, expected a string at line 2 column 10"},
      {{"relays.add", nullptr}, "invalid type: null, expected struct AddParams at line 1 column 4"},
  };
  for (const auto& [request, message] : cases) {
    const auto [method, params] = request;
    const auto response =
        params != nullptr ? call(daemon, method, std::string_view(params)) : call(daemon, method);
    EXPECT_EQ(response.error_code(), -32602) << method;
    EXPECT_EQ(response.error_message(), message) << method;
    EXPECT_FALSE(response.error_has_data());
  }
}

TEST(Parameters, TheRelayTestComesFirst) {
  TestDaemon daemon;
  for (const char* method : {"events.note.publish", "events.note.list", "relays.connect"}) {
    // The parameters are wrong for every method, yet the missing relays are reported first.
    const auto response = call(daemon, method, R"({"content": 5, "limit": "ten"})");
    EXPECT_EQ(response.error_code(), -32000) << method << response.text;
    EXPECT_EQ(response.error_message(), "no relays configured; call relays.add first") << method;
    EXPECT_FALSE(response.error_has_data());
  }
}

TEST(RpcErrors, MapToTheirCodesWithoutData) {
  // An empty url leaves a space before the colon in the add_relay message.
  const std::tuple<RpcError, int, const char*> cases[] = {
      {RpcError::no_relays(), -32000, "no relays configured; call relays.add first"},
      {RpcError::invalid_params("content must not be empty"), -32602, "content must not be empty"},
      {RpcError::other("fetch failed: x"), -32000, "fetch failed: x"},
      {RpcError::add_relay("", "Client error: Unsupported scheme"), -32000,
       "failed to add relay : Client error: Unsupported scheme"},
  };
  for (const auto& [error, code, message] : cases) {
    const auto object = quillfend::rpc::rpc_error_to_error_object(error);
    EXPECT_EQ(object.code, code);
    EXPECT_EQ(object.message, message);
    EXPECT_FALSE(object.data.has_value());
  }
}

}  // namespace
