// The event reader against the general JSON reader as a plain reference: on texts mutated at
// random from a valid event, the event reader never accepts what is not JSON, and whatever it
// accepts holds what the reference reads there.

#include <gtest/gtest.h>

#include <random>

#include "quillfen/json/value.hpp"
#include "quillfen/nostrclient/event_builder.hpp"

namespace quillfen::nostrclient {
namespace {

void expect_same(const Event& event, const json::Value& value) {
  ASSERT_TRUE(value.is_object());
  EXPECT_EQ(value.find("id")->as_string().size(), 64u);
  EXPECT_EQ(EventId::from_hex(value.find("id")->as_string()), event.id);
  EXPECT_EQ(PublicKey::from_hex(value.find("pubkey")->as_string()), event.pubkey);
  EXPECT_EQ(Signature::from_hex(value.find("sig")->as_string()), event.sig);
  EXPECT_EQ(value.find("created_at")->as_u64(), event.created_at);
  EXPECT_EQ(value.find("kind")->as_u64(), event.kind);
  EXPECT_EQ(value.find("content")->as_string(), event.content);
  Tags tags;
  for (const json::Value& tag : value.find("tags")->as_array()) {
    Tag& t = tags.emplace_back();
    for (const json::Value& text : tag.as_array())
      t.push_back(text.as_string());
  }
  EXPECT_EQ(tags, event.tags);
}

TEST(EventReader, AgreesWithTheGeneralReaderOnMutatedTexts) {
  const Keys keys = Keys::generate();
  const std::string seed =
      EventBuilder(1, "a \"q\" \\ \xc3\xa9 \xf0\x9f\x98\x80 \n", {{"e", "1"}, {"t"}, {}})
          .sign(keys)
          .to_json();
  const std::string alphabet = "{}[]\",:\\ \n0123456789abcdefu-+.eE\x80\xc3\xff\x01tnrl";
  std::mt19937 rng(12345);
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = rng() % text.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(at, 1, c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    SCOPED_TRACE(text);
    const auto event = Event::from_json(text);
    if (!event) continue;
    ++accepted;
    const auto value = json::parse(text);
    ASSERT_TRUE(value) << "accepted a text that is not JSON";
    expect_same(*event, *value);
  }
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace quillfen::nostrclient
