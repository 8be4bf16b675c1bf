// The published bech32, bech32m and NIP-19 vectors, and events signed elsewhere.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/bech32.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/nip19.hpp"

namespace quillkit::nostrclient {
namespace {

// Reads a whole file from the directory QUILLFEND_DATA_DIR names, as bytes; a file that will not
// open fails the test and yields an empty string.
std::string read_text(const std::string& name) {
  std::ifstream in(std::string(QUILLFEND_DATA_DIR "/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// On a parse failure the test is marked failed and an empty Value is returned, so the caller's own
// checks see nothing to iterate.
json::Value read_vectors(const std::string& name) {
  const std::string text = read_text(name);
  auto value = json::parse(text);
  EXPECT_TRUE(value) << name;
  return value ? *value : json::Value();
}

TEST(Bech32, Vectors) {
  const json::Value vectors = read_vectors("bech32/vectors.json");
  const struct {
    const char* list;
    Bech32Encoding encoding;
    bool valid;
  } lists[] = {
      {"valid_bech32", Bech32Encoding::Bech32, true},
      {"valid_bech32m", Bech32Encoding::Bech32m, true},
      {"invalid_bech32", Bech32Encoding::Bech32, false},
      {"invalid_bech32m", Bech32Encoding::Bech32m, false},
  };
  for (const auto& list : lists) {
    const json::Value* texts = vectors.find(list.list);
    ASSERT_TRUE(texts && texts->is_array()) << list.list;
    ASSERT_FALSE(texts->as_array().empty());
    for (const json::Value& item : texts->as_array()) {
      const std::string& text = item.as_string();
      SCOPED_TRACE(std::string(list.list) + ": " + text);
      const auto decoded = bech32_decode(text);
      // A text counts as valid for a list only if it decodes with that list's encoding, so a text
      // that decodes under the other encoding still matches an invalid list's expectation.
      const bool valid = decoded && decoded->encoding == list.encoding;
      EXPECT_EQ(valid, list.valid);
      if (!valid) continue;
      // Encoding gives the text back, in lower case.
      std::string lower = text;
      // The char goes through unsigned char because passing a negative value to tolower is
      // undefined.
      for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(bech32_encode(decoded->prefix, decoded->values, decoded->encoding), lower);
    }
  }
}

TEST(Nip19, KeyExamples) {
  const json::Value examples = read_vectors("nip19/examples.json");
  ASSERT_TRUE(examples.is_array());
  ASSERT_FALSE(examples.as_array().empty());
  for (const json::Value& example : examples.as_array()) {
    // The find results are dereferenced without a check, so every example must carry kind, hex and
    // bech32.
    const std::string& kind = example.find("kind")->as_string();
    const std::string& hex = example.find("hex")->as_string();
    const std::string& bech32 = example.find("bech32")->as_string();
    SCOPED_TRACE(bech32);
    if (kind == "npub") {
      auto key = decode_npub(bech32);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->to_hex(), hex);
      EXPECT_EQ(encode_npub(*key), bech32);
      EXPECT_FALSE(decode_nsec(bech32));
    } else {
      // Any kind other than npub or nsec stops this example here.
      ASSERT_EQ(kind, "nsec");
      auto key = decode_nsec(bech32);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->to_secret_hex(), hex);
      EXPECT_EQ(encode_nsec(*key), bech32);
      EXPECT_FALSE(decode_npub(bech32));
    }
  }
}

// Events hashed and signed by another implementation, as relays compute them: the control
// characters in content and tags are where an id serialisation can go wrong.
TEST(EventIds, AgreeWithAnIndependentImplementation) {
  const std::string text = read_text("nostr/event-ids.json");
  // Each event exactly as the other implementation wrote it, escapes and all.
  auto members = json::split_object_raw(text);
  ASSERT_TRUE(members) << members.error().to_string();
  std::vector<std::string_view> sent;
  for (const json::RawMember& member : *members) {
    if (member.key != "events") continue;
    auto items = json::split_array_raw(member.raw);
    ASSERT_TRUE(items) << items.error().to_string();
    sent = *items;
  }
  // Guards that all 43 events in the data file were split out, so that a short read cannot pass
  // with fewer checks.
  ASSERT_EQ(sent.size(), 43u);
  for (std::string_view raw : sent) {
    // Each field is filled from a parsed copy, which builds the expected Event to compare with
    // what from_json reads from the raw text.
    const json::Value item = *json::parse(raw);
    Event event;
    event.pubkey = *PublicKey::from_hex(item.find("pubkey")->as_string());
    event.created_at = item.find("created_at")->as_u64();
    event.kind = static_cast<std::uint16_t>(item.find("kind")->as_u64());
    for (const json::Value& tag : item.find("tags")->as_array()) {
      Tag& texts = event.tags.emplace_back();
      for (const json::Value& value : tag.as_array())
        texts.push_back(value.as_string());
    }
    event.content = item.find("content")->as_string();
    event.id = *EventId::from_hex(item.find("id")->as_string());
    event.sig = *Signature::from_hex(item.find("sig")->as_string());
    SCOPED_TRACE(item.find("id")->as_string());

    // compute_id hashes the fields alone, so a mismatch here points at the id serialisation, not
    // at the stored id.
    EXPECT_EQ(
        Event::compute_id(event.pubkey, event.created_at, event.kind, event.tags, event.content),
        event.id);
    // The stored signature must verify against the pubkey over the id bytes.
    EXPECT_TRUE(verify_signature(event.pubkey, event.id.bytes, event.sig));

    // Read and checked as an event from a relay is.
    auto read = Event::from_json(raw);
    ASSERT_TRUE(read) << read.error().message;
    // Reading the raw text must give the same event field by field, and the event's own verify
    // must accept it.
    EXPECT_EQ(*read, event);
    EXPECT_TRUE(read->verify());
  }
}

}  // namespace
}  // namespace quillkit::nostrclient
