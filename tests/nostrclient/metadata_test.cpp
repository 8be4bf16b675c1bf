/*
 * Checks that Metadata writes its named fields in a fixed order and then its custom keys in byte
 * order, that it counts as empty only with no field and no custom key set, and that
 * EventBuilder::metadata turns it into a kind 0 event with that JSON as content and no tags.
 */
#include "quillkit/nostrclient/metadata.hpp"

#include <gtest/gtest.h>

#include "quillkit/nostrclient/event_builder.hpp"

namespace quillkit::nostrclient {
namespace {

TEST(Metadata, WritesNamedFieldsInOrderThenFurtherKeysByByte) {
  Metadata m;
  m.lud16 = "me@pay.example";
  m.name = "Alice \"A\"";
  m.website = "https://example.com/";
  m.about = "";
  m.custom.emplace("zeta", json::Value(true));
  m.custom.emplace("Zeta", json::Value(std::uint64_t{1}));
  m.custom.emplace("bot", json::Value(json::Array{json::Value("x")}));
  // The order of assignment plays no part: name, about, website and lud16 come first, and then the
  // custom keys sorted by byte, so "Zeta" comes before "bot" and "zeta"; the empty about is still
  // written.
  EXPECT_EQ(m.to_json(),
            "{\"name\":\"Alice \\\"A\\\"\",\"about\":\"\",\"website\":\"https://example.com/\","
            "\"lud16\":\"me@pay.example\",\"Zeta\":1,\"bot\":[\"x\"],\"zeta\":true}");
}

TEST(Metadata, EmptyOnlyWithoutFieldsAndKeys) {
  Metadata m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.to_json(), "{}");
  // An empty string still counts as set, so the field is written and empty() turns false.
  m.name = "";
  EXPECT_FALSE(m.empty());
  EXPECT_EQ(m.to_json(), "{\"name\":\"\"}");
  Metadata only_custom;
  only_custom.custom.emplace("k", json::Value("v"));
  EXPECT_FALSE(only_custom.empty());
}

TEST(Metadata, BuildsAKindZeroEventWithoutTags) {
  Metadata m;
  m.name = "bob";
  m.nip05 = "bob@example.com";
  const EventBuilder builder = EventBuilder::metadata(m);
  EXPECT_EQ(builder.kind(), 0);
  EXPECT_EQ(builder.content(), "{\"name\":\"bob\",\"nip05\":\"bob@example.com\"}");
  EXPECT_TRUE(builder.tags().empty());
}

}  // namespace
}  // namespace quillkit::nostrclient
