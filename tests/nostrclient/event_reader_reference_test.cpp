// The event reader against the general JSON reader as a plain reference: on texts mutated at
// random from a valid event, the event reader never accepts what is not JSON, and whatever it
// accepts holds what the reference reads there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <set>

#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event_builder.hpp"

namespace quillkit::nostrclient {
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

bool is_hex_string(const json::Value* v, std::size_t digits) {
  if (!v || !v->is_string() || v->as_string().size() != digits) return false;
  return std::all_of(v->as_string().begin(), v->as_string().end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool is_text_lists(const json::Value* v) {
  if (!v || !v->is_array()) return false;
  return std::all_of(v->as_array().begin(), v->as_array().end(), [](const json::Value& tag) {
    return tag.is_array() && std::all_of(tag.as_array().begin(), tag.as_array().end(),
                                         [](const json::Value& t) { return t.is_string(); });
  });
}

// What the reference says an event is: an object without repeated keys whose seven members
// have their types and lengths.
bool reference_accepts(std::string_view text, const json::Value& value) {
  const auto members = json::split_object_raw(text);
  if (!members) return false;
  std::set<std::string> keys;
  for (const auto& m : *members) {
    if (!keys.insert(m.key).second) return false;
  }
  const json::Value* created_at = value.find("created_at");
  const json::Value* kind = value.find("kind");
  const json::Value* content = value.find("content");
  return is_hex_string(value.find("id"), 64) && is_hex_string(value.find("pubkey"), 64) &&
         is_hex_string(value.find("sig"), 128) && created_at && created_at->is_u64() && kind &&
         kind->is_u64() && kind->as_u64() <= 65535 && content && content->is_string() &&
         is_text_lists(value.find("tags"));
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
    const auto value = json::parse(text);
    if (!value) {
      EXPECT_FALSE(event) << "accepted a text that is not JSON";
      continue;
    }
    const bool expected = reference_accepts(text, *value);
    ASSERT_EQ(event.has_value(), expected) << (event ? "" : event.error().message);
    if (!event) continue;
    ++accepted;
    expect_same(*event, *value);
  }
  EXPECT_GT(accepted, 1000);
}

}  // namespace
}  // namespace quillkit::nostrclient
