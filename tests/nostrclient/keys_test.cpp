/*
 * Covers key handling and the helpers next to it. Signing and verifying are run against a CSV of
 * reference vectors read from the data directory, and fresh-randomness signing is checked
 * separately. Secret and public keys are parsed from hex of either case and from their bech32
 * forms and written back out in canonical form, while malformed or out-of-range texts are rejected
 * with a specific KeyError. Further tests cover public keys off the curve, bech32m input, NIP-19
 * payload lengths and the shape of generated UUIDs.
 */
#include "quillkit/nostrclient/keys.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "quillkit/nostrclient/bech32.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "quillkit/nostrclient/random.hpp"

namespace quillkit::nostrclient {
namespace {

// The vector is sized to half the hex length; a decode failure is reported, but the vector is
// still returned.
std::vector<std::uint8_t> bytes_of(const std::string& hex) {
  std::vector<std::uint8_t> out(hex.size() / 2);
  EXPECT_TRUE(decode_hex(hex, out)) << hex;
  return out;
}

struct Bip340Row {
  std::string index, secret, pubkey, aux, message, signature;
  bool result = false;
};

std::vector<Bip340Row> read_bip340_vectors() {
  // QUILLFEND_DATA_DIR is a string literal macro, joined by adjacent-literal concatenation to the
  // relative path.
  std::ifstream in(QUILLFEND_DATA_DIR "/bip340/test-vectors.csv");
  EXPECT_TRUE(in) << "missing BIP-340 vectors";
  std::vector<Bip340Row> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    // Strips a trailing carriage return so that CRLF files split the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ','))
      f.push_back(cell);
    // A row with fewer cells is padded with empty strings, so the indexing below stays in range;
    // an empty secret cell marks a verify-only row.
    f.resize(8);
    rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6] == "TRUE"});
  }
  return rows;
}

TEST(Bip340, SignsAndVerifiesTheVectors) {
  const auto rows = read_bip340_vectors();
  // The whole file must have been read, so silently skipped rows would show up as a failure here.
  ASSERT_EQ(rows.size(), 19u);
  for (const auto& row : rows) {
    SCOPED_TRACE("vector " + row.index);
    const auto message = bytes_of(row.message);
    const auto pubkey = PublicKey::from_hex(row.pubkey);
    ASSERT_TRUE(pubkey);
    const auto sig = Signature::from_hex(row.signature);
    ASSERT_TRUE(sig);
    if (!row.secret.empty()) {
      auto keys = Keys::parse(row.secret);
      ASSERT_TRUE(keys);
      EXPECT_EQ(keys->public_key(), *pubkey);
      const auto aux = hex_array<32>(row.aux);
      ASSERT_TRUE(aux);
      // With a given aux, signing is deterministic and must reproduce the vector's signature
      // exactly.
      EXPECT_EQ(keys->sign(message, *aux), *sig);
    }
    // Every row is verified, including rows that expect a failing result.
    EXPECT_EQ(verify_signature(*pubkey, message, *sig), row.result);
  }
}

TEST(Keys, SignatureWithFreshRandomnessVerifies) {
  const Keys keys = Keys::generate();
  const std::array<std::uint8_t, 32> digest{1, 2, 3};
  // Without aux, each call uses fresh randomness, so two signatures of one digest differ and both
  // must verify.
  const Signature a = keys.sign(digest);
  const Signature b = keys.sign(digest);
  EXPECT_NE(a, b);
  EXPECT_TRUE(verify_signature(keys.public_key(), digest, a));
  EXPECT_TRUE(verify_signature(keys.public_key(), digest, b));
  auto tampered = digest;
  tampered[0] ^= 1;
  EXPECT_FALSE(verify_signature(keys.public_key(), tampered, a));
}

constexpr std::string_view kSecretHex =
    "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa";
constexpr std::string_view kNsec =
    "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5";

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(SecretKey, AcceptsHexOfEitherCaseAndNsec) {
  // Upper-case hex and upper-case nsec are both accepted; output is always the lower-case forms.
  for (const std::string& text :
       {std::string(kSecretHex), upper(kSecretHex), std::string(kNsec), upper(kNsec)}) {
    SCOPED_TRACE(text);
    auto key = SecretKey::parse(text);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->to_secret_hex(), kSecretHex);
    EXPECT_EQ(key->to_secret_nsec(), kNsec);
  }
}

TEST(SecretKey, RefusesBadTexts) {
  const std::string zero(64, '0');
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  const struct {
    std::string text;
    KeyError error;
  } cases[] = {
      {zero, KeyError::OutOfRange},
      {order, KeyError::OutOfRange},
      {std::string(kSecretHex.substr(1)), KeyError::Malformed},
      {std::string(kSecretHex) + "0", KeyError::Malformed},
      {" " + std::string(kSecretHex.substr(1)), KeyError::Malformed},
      {std::string(63, 'a') + "g", KeyError::Malformed},
      {"npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6", KeyError::Malformed},
      {std::string(kNsec.substr(0, kNsec.size() - 1)) + "6", KeyError::Malformed},
      {"", KeyError::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto key = SecretKey::parse(c.text);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), c.error);
  }
}

TEST(SecretKey, ErrorTextsHoldNoKeyMaterial) {
  const std::string bad = "SECRETSUBSTRING" + std::string(kSecretHex.substr(15));
  for (const KeyError e : {KeyError::Malformed, KeyError::OutOfRange}) {
    // to_string of a KeyError is a fixed text, so it can't echo the rejected input.
    EXPECT_EQ(std::string(to_string(e)).find("SECRET"), std::string::npos);
  }
  EXPECT_FALSE(SecretKey::parse(bad));
}

TEST(SecretKey, GeneratedKeysDifferAndRoundTrip) {
  const SecretKey a = SecretKey::generate();
  const SecretKey b = SecretKey::generate();
  EXPECT_NE(a.to_secret_hex(), b.to_secret_hex());
  auto again = SecretKey::parse(a.to_secret_hex());
  ASSERT_TRUE(again);
  // A key that goes through hex and back must derive the same public key.
  EXPECT_EQ(Keys(*again).public_key(), Keys(a).public_key());
}

constexpr std::string_view kPubHex =
    "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
constexpr std::string_view kNpub =
    "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";

TEST(PublicKey, ParsesHexAndNpubForms) {
  // Upper-cases every other character, so parsing has to accept mixed case within one hex string.
  std::string mixed(kPubHex);
  for (std::size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  for (const std::string& text :
       {std::string(kPubHex), upper(kPubHex), mixed, std::string(kNpub), upper(kNpub)}) {
    SCOPED_TRACE(text);
    auto key = PublicKey::parse(text);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->to_hex(), kPubHex);
    EXPECT_EQ(key->to_npub(), kNpub);
  }
}

TEST(PublicKey, RefusesTextsThatAreNeitherForm) {
  const std::string cases[] = {
      std::string(kPubHex.substr(1)),
      std::string(kPubHex) + "0",
      " " + std::string(kPubHex),
      std::string(kPubHex) + " ",
      "nostr:" + std::string(kNpub),
      std::string(kNsec),
      "Npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6",  // mixed case
      "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w7",  // checksum
      "",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(PublicKey::parse(text));
  }
}

TEST(PublicKey, AcceptsBytesOffTheCurveAndBech32m) {
  // x = 5 is not the x coordinate of any secp256k1 point.
  const std::string off_curve = std::string(63, '0') + "5";
  auto key = PublicKey::parse(off_curve);
  ASSERT_TRUE(key);
  // Parsing doesn't check the curve; an off-curve key fails only at verification.
  EXPECT_FALSE(verify_signature(*key, std::array<std::uint8_t, 32>{}, Signature{}));

  // The same bytes written with the bech32m checksum must parse to an equal key.
  const std::string bech32m =
      bech32_encode("npub", bytes_to_groups(key->bytes), Bech32Encoding::Bech32m);
  auto again = PublicKey::parse(bech32m);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *key);
}

TEST(Nip19, RefusesDataThatIsNotThirtyTwoBytes) {
  const std::vector<std::uint8_t> short_key(31, 7);
  const std::vector<std::uint8_t> long_key(33, 7);
  for (const auto& bytes : {short_key, long_key}) {
    // These texts have a valid checksum and prefix, so only the 31 or 33 byte payload can make
    // decode_npub reject them.
    const auto text = bech32_encode("npub", bytes_to_groups(bytes), Bech32Encoding::Bech32);
    EXPECT_FALSE(decode_npub(text)) << text;
  }
}

TEST(Uuid, IsVersionFourInHyphenatedForm) {
  // The version nibble must be 4 and the variant nibble one of 8, 9, a or b, all in lower case.
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    const std::string id = uuid_v4();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  // Eight draws must give eight distinct ids.
  EXPECT_EQ(seen.size(), 8u);
}

}  // namespace
}  // namespace quillkit::nostrclient
