/*
 * Checks the event type from id to wire form: the id is compared with fixed digests and, for a
 * large event, with OpenSSL's SHA-256 of a serialisation built by hand. Signed events come from
 * EventBuilder with one fixed secret key, so writing, reading back and verify all run on genuinely
 * signed data. The reader is fed reordered, padded and broken texts, and its error messages are
 * matched by prefix. Verification is shown to report an id mismatch before looking at the
 * signature. The builder's tests pin which "p" tags it drops, what it keeps, and how the id and
 * signature depend on the second and the randomness passed to sign.
 */
#include "quillkit/nostrclient/event.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <array>

#include "quillkit/nostrclient/event_builder.hpp"

namespace quillkit::nostrclient {
namespace {

// Shared author for the id tests; compute_id takes the key as a plain value, so no secret is
// needed to reproduce these ids.
const PublicKey kAuthor =
    *PublicKey::from_hex("3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d");

// Expected ids computed apart from this code, by serialising as standard compact JSON.
TEST(EventId, FollowsTheCanonicalSerialisation) {
  const struct {
    std::uint64_t created_at;
    std::uint16_t kind;
    Tags tags;
    std::string content;
    std::string id;
  } cases[] = {
      {1700000000,
       1,
       {},
       "hello",
       "bd992ccfc15a3fa6cc214b72ed69402be77892690628c6507f7afab9ee100150"},
      // Quotes, backslashes, the five named controls escaped short, U+0001 and U+001F as
      // \u00xx; DEL, "/" and non-ASCII text verbatim.
      {1700000000,
       1,
       {},
       "q\"b\\n\nr\rt\tb\bf\f\x01\x1f\x7f/ żółć 🎉",
       "990cead87cbf33434c4acfb30627c264db938f4076cfb9a8370858dc842bd65a"},
      {0,
       30402,
       {{"e", "abc"}, {"p", "x", "y"}, {""}, {}},
       "",
       "c36a1841baa3b67f311605c9c37484411c5fc5950d73d9fb4e6d91a8cec9d4ea"},
      {UINT64_MAX,
       65535,
       {{"t", "a\"\\\n"}},
       "x",
       "ad7e7c34bfc28e028b3caebe86c5b03ae846614126bd56680941c924f54dc4ac"},
  };
  // Each case is traced by its expected id, so a failure names the case without printing its
  // content.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Event::compute_id(kAuthor, c.created_at, c.kind, c.tags, c.content).to_hex(), c.id);
  }
}

// Concatenates `unit` `times` times; zero times gives an empty string.
std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i)
    out += unit;
  return out;
}

// Texts of many kilobytes are hashed in pieces, cut wherever a piece fills up: the id must be
// the hash of the whole serialised form all the same.
TEST(EventId, OfALargeEventIsTheHashOfItsWholeText) {
  // Holds a quote, a backslash, a newline, byte 0x01 and multi-byte UTF-8, so every kind of
  // escaping recurs throughout the long texts.
  const std::string raw = "a\"\\\n\x01 \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 ";
  const std::string escaped = "a\\\"\\\\\\n\\u0001 \xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 ";
  const Tags tags = {{"t", repeated(raw, 20'011)}, {"e", "x"}, {}};
  const std::string content = repeated(raw, 70'003);
  // The id input as an array of zero, the author hex, created_at, kind, tags and content, written
  // compactly with no spaces.
  const std::string text = "[0,\"" + kAuthor.to_hex() + "\",1700000000,30402,[[\"t\",\"" +
                           repeated(escaped, 20'011) + "\"],[\"e\",\"x\"],[]],\"" +
                           repeated(escaped, 70'003) + "\"]";
  std::array<std::uint8_t, 32> digest{};
  // A single SHA-256 call over the whole text serves as the reference against which the id
  // computed in pieces is compared.
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  EXPECT_EQ(Event::compute_id(kAuthor, 1700000000, 30402, tags, content).bytes, digest);
}

// One fixed secret, so every signed event in this file has the same author and pubkey.
Keys test_keys() {
  return *Keys::parse("b7e151628aed2a6abf7158809cf4f3c762e7160f38b4da56a784d9045190cfef");
}

// Signs at the current time with fresh randomness; tests that need a reproducible id or signature
// call sign with an explicit time and aux instead.
Event signed_event(std::string content, Tags tags = {{"t", "x"}}) {
  return EventBuilder(1, std::move(content), std::move(tags)).sign(test_keys());
}

TEST(Event, JsonRoundTripKeepsEveryByteAndVerifies) {
  const Event event = signed_event("line\nquote\" ctl\x01 \xc3\xa9 😀", {{"e", "1"}, {"t"}, {}});
  const std::string text = event.to_json();
  EXPECT_NE(text.find("ctl\\u0001"), std::string::npos) << text;
  auto again = Event::from_json(text);
  ASSERT_TRUE(again) << again.error().message;
  // Equality after the round trip covers the empty tag, the one-element tag and the UTF-8 content
  // byte for byte.
  EXPECT_EQ(*again, event);
  EXPECT_TRUE(again->verify());
}

TEST(Event, WireFormHasTheMembersInOrder) {
  const std::array<std::uint8_t, 32> aux{};
  // All-zero aux with a fixed time makes the signature reproducible, though the expected text
  // still reads the id and sig from the event.
  const Event event = EventBuilder(1, "hi").sign(test_keys(), 1700000000, aux);
  // Members come out in the order id, pubkey, created_at, kind, tags, content, sig; an empty tag
  // list is written as [].
  EXPECT_EQ(event.to_json(), "{\"id\":\"" + event.id.to_hex() + "\",\"pubkey\":\"" +
                                 test_keys().public_key().to_hex() +
                                 "\",\"created_at\":1700000000,\"kind\":1,\"tags\":[],"
                                 "\"content\":\"hi\",\"sig\":\"" +
                                 event.sig.to_hex() + "\"}");
}

TEST(Event, ReadingAcceptsAnyOrderUnknownMembersAndEscapes) {
  const Event event = signed_event("é😀");
  const std::string text =
      " {\n \"extra\": {\"a\": [1, -2.5e3, true, null, \"s\", {}]},\"sig\":\"" +
      event.sig.to_hex() +
      "\",\"content\":\"\\u00e9\\ud83d\\ude00\",\"tags\":[ [ \"t\" , \"x\" ] ],"
      "\"kind\":1,\"created_at\":" +
      std::to_string(event.created_at) + ",\"pubkey\":\"" + event.pubkey.to_hex() + "\",\"id\":\"" +
      event.id.to_hex() + "\"}\n";
  auto read = Event::from_json(text);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, event);
}

TEST(Event, ReadingRefusesMalformedEvents) {
  const std::string id(64, 'a');
  const std::string pk(64, 'b');
  const std::string sig(128, 'c');
  // The seven members with one replaced (or, for an empty value, left out), or an eighth added.
  auto with = [&](std::string_view member, std::string_view value) {
    bool known = false;
    std::string text = "{";
    for (const auto& [name, v] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"id", "\"" + id + "\""},
             {"pubkey", "\"" + pk + "\""},
             {"created_at", "1"},
             {"kind", "1"},
             {"tags", "[]"},
             {"content", "\"\""},
             {"sig", "\"" + sig + "\""}}) {
      known |= name == member;
      if (name == member && value.empty()) continue;
      if (text.size() > 1) text += ',';
      text += "\"" + std::string(name) + "\":" + std::string(name == member ? value : v);
    }
    if (!known && !member.empty()) text += ",\"" + std::string(member) + "\":" + std::string(value);
    return text + "}";
  };
  // The unchanged seven members must be accepted, so each failing case below fails only because of
  // its own change.
  ASSERT_TRUE(Event::from_json(with("", "")));
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {with("sig", ""), "missing field `sig`"},
      {with("id", "\"" + id.substr(1) + "\""), "`id` must be 64 hex digits"},
      {with("pubkey", "\"" + pk + "0\""), "`pubkey` must be 64 hex digits"},
      {with("sig", "\"" + std::string(127, 'c') + "g\""), "`sig` must be 128 hex digits"},
      {with("id", "7"), "`id` must be 64 hex digits"},
      {with("kind", "65536"), "`kind` must be an integer from 0 to 65535"},
      {with("kind", "-1"), "`kind` must be an integer from 0 to 65535"},
      {with("kind", "1.0"), "`kind` must be an integer from 0 to 65535"},
      {with("created_at", "\"1\""), "`created_at` must be an unsigned integer"},
      {with("created_at", "1e3"), "`created_at` must be an unsigned integer"},
      {with("created_at", "18446744073709551616"), "`created_at` must be an unsigned integer"},
      {with("created_at", "01"), "invalid number"},
      {with("tags", "{}"), "`tags` must be an array of arrays of strings"},
      {with("tags", "[\"t\"]"), "`tags` must be an array of arrays of strings"},
      {with("tags", "[[\"t\",1]]"), "`tags` must be an array of arrays of strings"},
      {with("tags", "[[\"t\"],]"), "`tags` must be an array of arrays of strings"},
      {with("tags", "[[\"t\"] [\"u\"]]"), "expected `,` or `]`"},
      {with("content", "null"), "`content` must be a string"},
      {with("content", "\"\\x\""), "invalid escape"},
      {with("content", "\"\\ud800\""), "lone leading surrogate in hex escape"},
      {with("content", "\"\\udc00\""), "lone trailing surrogate in hex escape"},
      {with("content", "\"\xc3\""), "invalid UTF-8"},
      {with("content", "\"\xed\xa0\x80\""), "invalid UTF-8"},
      {with("content", "\"\xc0\xaf\""), "invalid UTF-8"},
      {with("content", "\"a\nb\""),
       "control character (\\u0000-\\u001F) found while parsing a string"},
      {with("extra", "[1,]"), "expected value"},
      {with("extra", std::string(200, '[') + std::string(200, ']')), "recursion limit exceeded"},
      {with("extra", "tru"), "expected value"},
      {with("extra", "-"), "invalid number"},
      {"{\"id\":\"" + id + "\",\"id\":\"" + id + "\"}", "duplicate field `id`"},
      {with("", "") + "x", "trailing characters"},
      {"[]", "expected an object"},
      {"", "expected an object"},
      {"{\"id\"", "expected `:`"},
      {"{\"content\":\"abc", "EOF while parsing a string"},
      {"{1:2}", "key must be a string"},
      {"{\"kind\":1", "EOF while parsing an object"},
      {"{\"kind\":1 \"x\":2}", "expected `,` or `}`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto read = Event::from_json(c.text);
    ASSERT_FALSE(read);
    // Only the first 15 characters, which is the length of "invalid event: ", plus the expected
    // text are compared, because messages may carry a suffix such as the byte position.
    EXPECT_EQ(read.error().message.substr(0, 15 + c.error.size()), "invalid event: " + c.error)
        << read.error().message;
  }
}

TEST(Event, ErrorNamesTheByte) {
  // In {"kind":x}, counting from zero, the brace is byte 0 and the x that is not a valid kind sits
  // at byte 8, the offset the message reports.
  auto read = Event::from_json("{\"kind\":x}");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message,
            "invalid event: `kind` must be an integer from 0 to 65535 at byte 8");
}

TEST(Event, VerifyChecksTheIdBeforeTheSignature) {
  const Event good = signed_event("hello");
  ASSERT_TRUE(good.verify());

  Event changed = good;
  changed.content = "hellp";
  // The signature was made for the old id, yet the error is IdMismatch, which shows the id is
  // checked first.
  EXPECT_EQ(changed.verify().error(), EventCheckError::IdMismatch);

  Event forged = good;
  forged.sig.bytes[10] ^= 1;
  EXPECT_EQ(forged.verify().error(), EventCheckError::InvalidSignature);

  Event off_curve = good;
  off_curve.pubkey = *PublicKey::from_hex(std::string(63, '0') + "5");
  // The id is recomputed for the new key so that the id check passes and only the signature can
  // fail.
  off_curve.id =
      Event::compute_id(off_curve.pubkey, good.created_at, good.kind, good.tags, good.content);
  EXPECT_EQ(off_curve.verify().error(), EventCheckError::InvalidSignature);
}

TEST(EventBuilder, DropsOnlyTheSignersOwnLowerCaseHexPTags) {
  const Keys keys = test_keys();
  const std::string own = keys.public_key().to_hex();
  std::string own_upper = own;
  for (char& c : own_upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string other(64, '1');
  const Tags given = {
      {"p", own}, {"p", own_upper}, {"p", keys.public_key().to_npub()},    {"p", other},
      {"p"},      {"P", own},       {"p", own, "wss://relay.example.com"}, {"e", own},
      {"t", "x"}, {"t", "x"},
  };
  // Only given[0] and given[6] are dropped: "p" tags whose second element is exactly the signer's
  // lower-case hex, with or without further elements. Upper case, npub, "P", "e" and the duplicate
  // "t" tags all stay.
  const Tags expected = {given[1], given[2], given[3], given[4],
                         given[5], given[7], given[8], given[9]};
  const Event event = EventBuilder(1, "x", given).sign(keys);
  EXPECT_EQ(event.tags, expected);
  // Dropping tags happens before the id is computed, so the event still verifies.
  EXPECT_TRUE(event.verify());
}

TEST(EventBuilder, KeepsKindContentAndSignsNow) {
  const Keys keys = test_keys();
  const std::uint64_t before = unix_time_now();
  EventBuilder builder(30402, "  padded  ");
  // tag calls chain; the tag holding one empty string is kept as given.
  builder.tag({"d", "a"}).tag({""});
  const Event event = builder.sign(keys);
  EXPECT_EQ(event.kind, 30402);
  EXPECT_EQ(event.content, "  padded  ");
  EXPECT_EQ(event.tags, (Tags{{"d", "a"}, {""}}));
  EXPECT_EQ(event.pubkey, keys.public_key());
  // created_at is read at signing time, so it must lie between the two clock readings around sign.
  EXPECT_GE(event.created_at, before);
  EXPECT_LE(event.created_at, unix_time_now());
  EXPECT_TRUE(event.verify());
}

TEST(EventBuilder, TheIdDependsOnTheSecondAndTheSignatureOnFreshRandomness) {
  const Keys keys = test_keys();
  const EventBuilder builder(1, "same");
  const std::array<std::uint8_t, 32> aux{};
  const Event a = builder.sign(keys, 1700000000, aux);
  // Same keys, second and aux give an identical event, signature included.
  EXPECT_EQ(builder.sign(keys, 1700000000, aux), a);
  EXPECT_NE(builder.sign(keys, 1700000001, aux).id, a.id);

  // Changing only aux leaves the id unchanged but gives a different signature that still verifies.
  const Event b = builder.sign(keys, 1700000000, std::array<std::uint8_t, 32>{1});
  EXPECT_EQ(b.id, a.id);
  EXPECT_NE(b.sig, a.sig);
  EXPECT_TRUE(b.verify());
}

}  // namespace
}  // namespace quillkit::nostrclient
