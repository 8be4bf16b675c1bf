/*
 * Feeds raw relay texts to read_relay_message and checks two things: EVENT, OK, EOSE, CLOSED and
 * NOTICE come back as their variant alternatives with their fields filled, and every other text,
 * whether malformed or of another kind, is refused.
 */
#include "net/relay_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace quillkit::nostrclient;

const std::string kId(64, 'a');

TEST(RelayMessage, ReadsTheFiveKindsWeActOn) {
  // Whitespace between tokens, and brackets or quotes inside strings, must not end the event
  // early; the event is kept as its raw text, not re-serialised.
  auto event = read_relay_message(R"( [ "EVENT" , "s1", {"a":["]"],"b":"}\""} ] )");
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<EventMessage>(*event).subscription, "s1");
  EXPECT_EQ(std::get<EventMessage>(*event).event, R"({"a":["]"],"b":"}\""})");

  auto ok =
      read_relay_message(R"(["OK",")" + kId + R"(",false,"blocked: \"no\" \u00e9\ud83d\ude00"])");
  ASSERT_TRUE(ok);
  EXPECT_EQ(std::get<OkMessage>(*ok).event_id.to_hex(), kId);
  EXPECT_FALSE(std::get<OkMessage>(*ok).accepted);
  EXPECT_EQ(std::get<OkMessage>(*ok).message, "blocked: \"no\" \xC3\xA9\xF0\x9F\x98\x80");

  auto eose = read_relay_message(R"(["EOSE","s1"])");
  ASSERT_TRUE(eose);
  EXPECT_EQ(std::get<EoseMessage>(*eose).subscription, "s1");

  auto closed = read_relay_message(R"(["CLOSED","s1","error: shutting down"])");
  ASSERT_TRUE(closed);
  EXPECT_EQ(std::get<ClosedMessage>(*closed).message, "error: shutting down");
  auto bare = read_relay_message(R"(["CLOSED","s1"])");
  ASSERT_TRUE(bare);
  EXPECT_EQ(std::get<ClosedMessage>(*bare).message, "");

  auto notice = read_relay_message(R"(["NOTICE","hello"])");
  ASSERT_TRUE(notice);
  EXPECT_EQ(std::get<NoticeMessage>(*notice).message, "hello");
}

TEST(RelayMessage, DropsWhatItCannotUse) {
  // Each text fails for its own reason: it is empty or not an array, its kind is not handled, a
  // field is missing or wrongly typed, text follows the array, the id is not 64 hex characters,
  // there is a lone surrogate or a bad escape, or a string holds a raw line break.
  const std::vector<std::string> dropped = {
      "",
      "[]",
      "{}",
      R"(["AUTH","challenge"])",
      R"(["COUNT","s",{"count":1}])",
      R"(["EVENT","s"])",
      R"(["EVENT","s",{"a":1])",
      R"(["EVENT","s",{}] x)",
      R"(["EVENT","s","not an object"])",
      R"(["OK","short",true,""])",
      R"(["OK",")" + kId + R"(","true",""])",
      R"(["OK",")" + kId + R"(",true])",
      R"(["EOSE",1])",
      R"(["EOSE","s")",
      R"(["NOTICE","\ud800"])",
      R"(["NOTICE","\x"])",
      "[\"NOTICE\",\"line\nbreak\"]",
  };
  for (const auto& text : dropped)
    EXPECT_FALSE(read_relay_message(text)) << text;
}

}  // namespace
