// The published bech32, bech32m and NIP-19 vectors.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "quillfen/json/value.hpp"
#include "quillfen/nostrclient/bech32.hpp"
#include "quillfen/nostrclient/nip19.hpp"

namespace quillfen::nostrclient {
namespace {

json::Value read_vectors(const std::string& name) {
  std::ifstream in(std::string(QUILLFEND_DATA_DIR "/") + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
      {"valid_bech32", Bech32Encoding::bech32, true},
      {"valid_bech32m", Bech32Encoding::bech32m, true},
      {"invalid_bech32", Bech32Encoding::bech32, false},
      {"invalid_bech32m", Bech32Encoding::bech32m, false},
  };
  for (const auto& list : lists) {
    const json::Value* texts = vectors.find(list.list);
    ASSERT_TRUE(texts && texts->is_array()) << list.list;
    ASSERT_FALSE(texts->as_array().empty());
    for (const json::Value& item : texts->as_array()) {
      const std::string& text = item.as_string();
      SCOPED_TRACE(std::string(list.list) + ": " + text);
      const auto decoded = bech32_decode(text);
      const bool valid = decoded && decoded->encoding == list.encoding;
      EXPECT_EQ(valid, list.valid);
      if (!valid) continue;
      // Encoding gives the text back, in lower case.
      std::string lower = text;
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
      ASSERT_EQ(kind, "nsec");
      auto key = decode_nsec(bech32);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->to_secret_hex(), hex);
      EXPECT_EQ(encode_nsec(*key), bech32);
      EXPECT_FALSE(decode_npub(bech32));
    }
  }
}

}  // namespace
}  // namespace quillfen::nostrclient
