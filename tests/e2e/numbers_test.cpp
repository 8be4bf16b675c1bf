// A number beyond the 64-bit float range (1e400) is valid JSON. The request envelope must carry
// it through untouched, in the parameters and in members the envelope ignores, so that only the
// method's own parameter reader decides about it: a listing's `lat` of 1e400 is a bad parameter,
// not a parse error of the whole body.

#include <gtest/gtest.h>

#include <string>

#include "e2e/expect.hpp"
#include "e2e/test_daemon.hpp"
#include "quillkit/json/value.hpp"
#include "support/test_relay.hpp"

namespace {

namespace json = quillkit::json;
using quillfend::e2e::expect_error;
using quillfend::e2e::parsed;

// The number ends at column 138 of this text.
constexpr std::string_view kListingWithHugeLat =
    R"({"listing":{"d_tag":"d","product":{"key":"k","title":"t","category":"c"},)"
    R"("quantities":[],"prices":[],"location":{"primary":"p","lat":1e400}}})";
constexpr std::string_view kOutOfRange = "number out of range at line 1 column 138";

class HugeNumbers : public ::testing::Test {
 protected:
  // The relay is only needed to pass the relay test; it is never connected.
  void SetUp() override { daemon_.add_relay(relay_.url(), false); }

  // The body as sent, and its answer parsed; an HTTP status other than 200 fails the test.
  json::Value post(const std::string& body) {
    auto reply = http_.post(body);
    EXPECT_TRUE(reply) << (reply ? "" : reply.error());
    if (!reply) return {};
    EXPECT_EQ(reply->status, 200u) << body << ": " << reply->body;
    return parsed(reply->body);
  }

  quillkit::test_support::TestRelay relay_;
  quillfend::e2e::TestDaemon daemon_;
  quillfend::e2e::RpcHttpClient http_ = daemon_.http();
};

TEST_F(HugeNumbers, AListingLatitudeBeyondTheFloatRangeIsABadParameter) {
  expect_error(http_.call("events.listing.publish", kListingWithHugeLat), -32602, kOutOfRange,
               "HTTP");
  expect_error(daemon_.websocket().call("events.listing.publish", kListingWithHugeLat), -32602,
               kOutOfRange, "WebSocket");
  EXPECT_TRUE(relay_.events().empty());
}

TEST_F(HugeNumbers, ReachTheMethodFromIgnoredMembersAndBatches) {
  // In the parameters of a method that ignores them, and in a member the envelope ignores.
  EXPECT_EQ(
      json::write(post(R"({"jsonrpc":"2.0","id":1,"method":"system.ping","params":[1e400]})")),
      R"({"id":1,"jsonrpc":"2.0","result":"pong"})");
  EXPECT_EQ(json::write(post(R"({"x":-2E+999,"jsonrpc":"2.0","id":2,"method":"system.ping"})")),
            R"({"id":2,"jsonrpc":"2.0","result":"pong"})");

  // A batch: each call is answered by its own method.
  const json::Value answers =
      post(R"([{"jsonrpc":"2.0","id":3,"method":"system.ping","x":{"y":[1e400]}},)"
           R"({"jsonrpc":"2.0","id":4,"method":"events.listing.publish","params":)" +
           std::string(kListingWithHugeLat) + "}]");
  ASSERT_TRUE(answers.is_array()) << json::write(answers);
  ASSERT_EQ(answers.as_array().size(), 2u);
  EXPECT_EQ(json::write(answers.as_array()[0]), R"({"id":3,"jsonrpc":"2.0","result":"pong"})");
  EXPECT_EQ(json::write(answers.as_array()[1]), R"({"error":{"code":-32602,"message":")" +
                                                    std::string(kOutOfRange) +
                                                    R"("},"id":4,"jsonrpc":"2.0"})");
}

// A body that is a number, however large, is JSON but no request.
TEST_F(HugeNumbers, ABodyThatIsOnlyAHugeNumberIsAnInvalidRequest) {
  for (const std::string body : {"5", "1e400"}) {
    const auto reply = http_.post(body);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->body,
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})")
        << body;
  }
}

TEST_F(HugeNumbers, AMalformedNumberIsStillAParseError) {
  const auto reply = http_.post(R"({"jsonrpc":"2.0","id":1,"method":"system.ping","params":[01]})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->status, 400u);
  EXPECT_EQ(reply->body,
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
}

}  // namespace
