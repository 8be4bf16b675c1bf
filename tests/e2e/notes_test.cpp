// events.note.publish and events.note.list over HTTP and WebSocket, with the test relay behind
// the daemon. What the relay received is checked on its own terms: the event id is recomputed
// with OpenSSL and the signature checked with libsecp256k1, not with the client library that
// made them.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <secp256k1.h>
#include <secp256k1_extrakeys.h>
#include <secp256k1_schnorrsig.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "e2e/expect.hpp"
#include "e2e/test_daemon.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

using quillfend::e2e::expect_error;
using quillfend::e2e::parsed;

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
using quillfend::e2e::RpcResponse;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::eventually;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;

// Only the message; expect_error checks the code on its own.
constexpr std::string_view kNoRelays = "no relays configured; call relays.add first";

// --- independent event checks ---------------------------------------------------------------

std::vector<unsigned char> unhex(std::string_view text) {
  // Each two hex characters become one byte; an odd trailing character is left out.
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(
        static_cast<unsigned char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

// A JSON string as relays write it for the id: standard JSON, short escapes where they exist,
// \u00xx for the other control characters, every other byte verbatim.
void nip01_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        // The cast keeps bytes of 0x80 and above, negative as a plain char, from being taken as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u00";
          // Here c is below 0x20, so its high digit is 0 or 1; 0x1f gives '1' and then 'f'.
          out += kDigits[(c >> 4) & 15];
          out += kDigits[c & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// Builds [0,"pubkey",created_at,kind,[[tag items]],"content"] with no spaces, numbers in decimal
// and every tag item as a string, then returns the SHA-256 of that text as lower-case hex.
std::string nip01_id(const json::Value& event) {
  std::string text = "[0,";
  nip01_string(text, event.find("pubkey")->as_string());
  text += "," + std::to_string(event.find("created_at")->as_u64()) + "," +
          std::to_string(event.find("kind")->as_u64()) + ",[";
  bool first_tag = true;
  for (const auto& tag : event.find("tags")->as_array()) {
    // Commas go only between tags, so an event without tags writes [].
    text += first_tag ? "[" : ",[";
    first_tag = false;
    bool first = true;
    for (const auto& item : tag.as_array()) {
      if (!first) text += ',';
      first = false;
      nip01_string(text, item.as_string());
    }
    text += ']';
  }
  text += "],";
  nip01_string(text, event.find("content")->as_string());
  text += ']';

  std::array<unsigned char, 32> digest{};
  unsigned int size = 0;
  // EVP_Digest returns 1 on success; on failure the test fails and the all-zero digest is still
  // turned to hex.
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr), 1);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Two lower-case hex digits per byte, 64 characters in all.
  for (const unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

bool schnorr_valid(const json::Value& event) {
  // The context is created once, on first use, and kept for the rest of the run.
  static secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  const auto key = unhex(event.find("pubkey")->as_string());
  const auto id = unhex(event.find("id")->as_string());
  const auto sig = unhex(event.find("sig")->as_string());
  secp256k1_xonly_pubkey pubkey;
  // The lengths are checked before any library call, so hex of the wrong length gives false; the
  // signature is checked over the 32-byte id as the message.
  return key.size() == 32 && id.size() == 32 && sig.size() == 64 &&
         secp256k1_xonly_pubkey_parse(ctx, &pubkey, key.data()) == 1 &&
         secp256k1_schnorrsig_verify(ctx, sig.data(), id.data(), id.size(), &pubkey) == 1;
}

// --- helpers ----------------------------------------------------------------------------------

json::Value strings(std::vector<std::string> texts) {
  json::Array out;
  for (auto& text : texts)
    out.emplace_back(std::move(text));
  return json::Value(std::move(out));
}

// The filter of the newest REQ the relay received, or null when it received none.
json::Value last_filter(const TestRelay& relay) {
  // Unlike the listings fixture's version, this one parses every received message and checks that
  // its first element is "REQ".
  const auto received = relay.received();
  for (auto it = received.rbegin(); it != received.rend(); ++it) {
    json::Value message = parsed(*it);
    if (message.is_array() && message.as_array().size() >= 3 &&
        message.as_array()[0] == json::Value("REQ")) {
      return message.as_array()[2];
    }
  }
  return {};
}

std::size_t requests_received(const TestRelay& relay) {
  std::size_t count = 0;
  for (const auto& text : relay.received())
    count += text.starts_with(R"(["REQ")") ? 1 : 0;
  return count;
}

// The event item a list answers with for `event`, members as the wire must show them.
json::Value item_of(const nc::Event& event) {
  // The expected list item built from the signed event itself, with every tag as an array of
  // strings.
  json::Array tags;
  for (const auto& tag : event.tags)
    tags.push_back(strings(tag));
  json::Object item;
  item.emplace("author", event.pubkey.to_hex());
  item.emplace("content", event.content);
  item.emplace("created_at", event.created_at);
  item.emplace("id", event.id.to_hex());
  item.emplace("kind", std::uint64_t{event.kind});
  item.emplace("sig", event.sig.to_hex());
  item.emplace("tags", std::move(tags));
  return json::Value(std::move(item));
}

// Ids in answer order; empty when the result has no notes array, as with an error or a too-big
// body.
std::vector<std::string> note_ids(const RpcResponse& reply) {
  std::vector<std::string> ids;
  const json::Value* notes = reply.result().find("notes");
  if (notes == nullptr || !notes->is_array()) return ids;
  for (const auto& note : notes->as_array())
    ids.push_back(note.find("id")->as_string());
  return ids;
}

// --- the relay test -------------------------------------------------------------------------

TEST(NoteMethods, WithoutRelaysAnswerNoRelaysWhateverTheParameters) {
  TestDaemon daemon;
  auto http = daemon.http();
  // A params value of nullopt sends the call with no parameters at all.
  struct Call {
    std::string_view method;
    std::optional<std::string_view> params;
  };
  // The rows include parameters that would be refused, so the no-relays answer shows that the
  // relay check comes first.
  for (const auto& [method, params] : std::vector<Call>{
           {"events.note.list", std::nullopt},
           {"events.note.list", R"({"authors":["nope"]})"},
           {"events.note.publish", R"({"content":"hello"})"},
           {"events.note.publish", R"({"content":"   "})"},
           {"events.note.publish", "[]"},
           {"events.note.publish", std::nullopt},
       }) {
    expect_error(http.call(method, params), -32000, kNoRelays,
                 std::string(method) + " " + std::string(params.value_or("(none)")));
  }
}

// --- publishing -----------------------------------------------------------------------------

class NotePublish : public ::testing::Test {
 protected:
  // The relay is added connected for each publish test.
  void SetUp() override { daemon_.add_relay(relay_.url()); }

  TestRelay relay_;
  TestDaemon daemon_;
};

TEST_F(NotePublish, RelayReceivesTheSignedNoteAsGiven) {
  const std::string own = daemon_.keys().public_key().to_hex();
  // The own key in upper-case hex, which must not count as the author.
  std::string upper_own = own;
  for (auto& c : upper_own)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Leading and trailing spaces, a tab, a newline, quotes, a backslash, a two-byte é and the
  // control bytes 0x01 and 0x1f, so nip01_id goes through each escaping branch.
  const std::string content = "  two\tlines\nwith \"quotes\" \\ and \xC3\xA9 \x01\x1f  ";
  json::Object params;
  params.emplace("content", content);
  // Tags with duplicates, an empty tag, a "p" with the own lower-case key, a bare "p", a capital
  // "P", the upper-case key with a URL and an empty string; the existing comment below says which
  // ones survive.
  params.emplace("tags",
                 json::Value(json::Array{strings({"t", "first"}), json::Value(json::Array{}),
                                         strings({"p", own}), strings({"p"}), strings({"P", own}),
                                         strings({"p", upper_own, "wss://relay.example.com"}),
                                         strings({"t", "first"}), strings({""})}));
  // created_at must fall between these two readings.
  const auto before = nc::unix_time_now();
  auto reply = daemon_.websocket().call("events.note.publish", json::write(json::Value(params)));
  const auto after = nc::unix_time_now();
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_FALSE(reply->is_error()) << reply->text;
  EXPECT_EQ(reply->result().find("sent")->as_array(), json::Array{json::Value(relay_.url())});
  EXPECT_TRUE(reply->result().find("failed")->as_array().empty());
  // In the raw text, "failed" comes first and then the id.
  EXPECT_TRUE(reply->text.find(R"({"failed":[],"id":")") != std::string::npos) << reply->text;

  const auto stored = relay_.events();
  ASSERT_EQ(stored.size(), 1u);
  const json::Value event = parsed(stored[0]);
  EXPECT_EQ(event.find("id")->as_string(), reply->result().find("id")->as_string());
  // The id recomputed here with OpenSSL matches the one the relay stored.
  EXPECT_EQ(nip01_id(event), event.find("id")->as_string());
  EXPECT_TRUE(schnorr_valid(event));
  EXPECT_EQ(event.find("pubkey")->as_string(), own);
  EXPECT_EQ(event.find("kind")->as_u64(), 1u);
  EXPECT_GE(event.find("created_at")->as_u64(), before);
  EXPECT_LE(event.find("created_at")->as_u64(), after);
  EXPECT_EQ(event.find("content")->as_string(), content);
  // The empty list is dropped, the "p" tag naming the author in lower-case hex too; everything
  // else stays, duplicates included, in order.
  EXPECT_EQ(*event.find("tags"),
            json::Value(json::Array{strings({"t", "first"}), strings({"p"}), strings({"P", own}),
                                    strings({"p", upper_own, "wss://relay.example.com"}),
                                    strings({"t", "first"}), strings({""})}));
}

// Array form, null tags, absent tags and empty tags all publish with no tags.
TEST_F(NotePublish, ArrayFormAndAbsentTagsPublishWithoutTags) {
  auto http = daemon_.http();
  for (const std::string_view params :
       {R"(["array form"])", R"({"content":"null tags","tags":null})", R"({"content":"no tags"})",
        R"({"content":"empty tags","tags":[]})"}) {
    auto reply = http.call("events.note.publish", params);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_FALSE(reply->is_error()) << params << ": " << reply->text;
  }
  const auto stored = relay_.events();
  ASSERT_EQ(stored.size(), 4u);
  for (const auto& text : stored)
    EXPECT_TRUE(parsed(text).find("tags")->as_array().empty()) << text;
}

TEST_F(NotePublish, BlankContentIsRefusedButZeroWidthSpaceIsNot) {
  auto http = daemon_.http();
  // Each text is JSON escape source put raw into the parameters, so the daemon reads no-break
  // space, vertical tab, form feed, next line and the Unicode space separators; all count as
  // blank.
  for (const std::string_view content :
       {"", "   ", "\\u00a0", "\\t\\n\\r\\u000b\\u000c", "\\u0085\\u1680\\u2000\\u200a",
        "\\u2028\\u2029\\u202f\\u205f\\u3000"}) {
    const std::string params = R"({"content":")" + std::string(content) + R"("})";
    expect_error(http.call("events.note.publish", params), -32602, "content must not be empty",
                 params);
  }
  EXPECT_TRUE(relay_.events().empty());

  // Zero-width space is not counted as blank, so it publishes.
  auto reply = http.call("events.note.publish", R"({"content":"\u200b"})");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_FALSE(reply->is_error()) << reply->text;
  ASSERT_EQ(relay_.events().size(), 1u);
  // U+200B is stored as its three UTF-8 bytes.
  EXPECT_EQ(parsed(relay_.events()[0]).find("content")->as_string(), "\xE2\x80\x8B");
}

TEST_F(NotePublish, UnreadableParametersAnswerTheReadersText) {
  auto http = daemon_.http();
  struct Case {
    std::optional<std::string_view> params;
    std::string_view message;
  };
  for (const auto& [params, message] : std::vector<Case>{
           {std::nullopt,
            "invalid type: null, expected struct PublishNoteParams at line 1 column 4"},
           {"[]",
            "invalid length 0, expected struct PublishNoteParams with 2 elements at line 1 "
            "column 2"},
           {"{}", "missing field `content` at line 1 column 2"},
           {"{\n  \"content\": 5\n}",
            "invalid type: integer `5`, expected a string at line 2 "
            "column 14"},
       }) {
    expect_error(http.call("events.note.publish", params), -32602, message,
                 params.value_or("(none)"));
  }
}

TEST(NotePublishFaults, RelaysThatDoNotTakeTheNoteAreListedInFailed) {
  TestRelay good;
  TestRelay refusing;
  refusing.set_faults(RelayFaults{.refuse_events = true});
  // Added without connecting, so it fails with "relay not connected".
  TestRelay idle;  // added but never connected
  TestDaemon daemon;
  daemon.add_relay(good.url());
  // Added with a trailing "/", which its failed row must keep.
  daemon.add_relay(refusing.url() + "/");
  daemon.add_relay(idle.url(), false);

  auto reply = daemon.http().call("events.note.publish", R"({"content":"hello"})");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_FALSE(reply->is_error()) << reply->text;
  EXPECT_EQ(reply->result().find("sent")->as_array(), json::Array{json::Value(good.url())});
  // The order of failed rows is not fixed, so both sides are sorted by URL before comparing.
  auto failed = reply->result().find("failed")->as_array();
  std::sort(failed.begin(), failed.end(), [](const json::Value& a, const json::Value& b) {
    return a.as_array()[0].as_string() < b.as_array()[0].as_string();
  });
  // The written form keeps the trailing "/" that the relay was added with.
  const auto expected = [&] {
    json::Array rows{strings({refusing.url() + "/", "blocked: this relay accepts nothing"}),
                     strings({idle.url(), "relay not connected"})};
    std::sort(rows.begin(), rows.end(), [](const json::Value& a, const json::Value& b) {
      return a.as_array()[0].as_string() < b.as_array()[0].as_string();
    });
    return rows;
  }();
  EXPECT_EQ(failed, expected);
}

TEST(NotePublishFaults, ANoteThatEveryRelayRefusesIsStillAResult) {
  TestRelay refusing;
  refusing.set_faults(RelayFaults{.refuse_events = true});
  TestDaemon daemon;
  daemon.add_relay(refusing.url());
  // The array form over WebSocket, with every relay refusing.
  auto reply = daemon.websocket().call("events.note.publish", R"(["hello"])");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_FALSE(reply->is_error()) << reply->text;
  EXPECT_TRUE(reply->result().find("sent")->as_array().empty());
  EXPECT_EQ(reply->result().find("failed")->as_array().size(), 1u);
  EXPECT_EQ(reply->result().find("id")->as_string().size(), 64u);
}

// --- listing --------------------------------------------------------------------------------

class NoteList : public ::testing::Test {
 protected:
  // Own notes at 300, 200, 200 and 100; a kind-0 own event at 400 is newer than all of them, and
  // another author's note sits at 250.
  void SetUp() override {
    // Two notes at the same second show the order of equal times; a profile and another
    // author's note show what the default filter leaves out.
    own_ = {sign(daemon_.keys(), 300, "newest"), sign(daemon_.keys(), 200, "tie a"),
            sign(daemon_.keys(), 200, "tie b"), sign(daemon_.keys(), 100, "oldest", {{"t"}})};
    for (const auto& event : own_)
      relay_.add_event(event.to_json());
    relay_.add_event(sign(daemon_.keys(), 400, "{}", {}, 0).to_json());
    other_ = sign(other_keys_, 250, "someone else");
    relay_.add_event(other_.to_json());
    // The two notes at 200 are sorted by id ascending, the order the daemon must use for equal
    // times; the relay had them before sorting, so its own order does not matter.
    std::sort(own_.begin() + 1, own_.begin() + 3,
              [](const nc::Event& a, const nc::Event& b) { return a.id < b.id; });
    daemon_.add_relay(relay_.url());
  }

  static nc::Event sign(const nc::Keys& keys, std::uint64_t at, std::string content,
                        nc::Tags tags = {}, std::uint16_t kind = 1) {
    std::array<std::uint8_t, 32> aux{};
    return nc::EventBuilder(kind, std::move(content), std::move(tags)).sign(keys, at, aux);
  }

  json::Value own_filter(std::uint64_t limit) const {
    json::Object filter;
    filter.emplace("authors", strings({daemon_.keys().public_key().to_hex()}));
    filter.emplace("kinds", json::Value(json::Array{json::Value(std::uint64_t{1})}));
    filter.emplace("limit", limit);
    return json::Value(std::move(filter));
  }

  // The first count ids of the expected order, never more than there are.
  std::vector<std::string> own_ids(std::size_t count) const {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count && i < own_.size(); ++i)
      ids.push_back(own_[i].id.to_hex());
    return ids;
  }

  TestRelay relay_;
  TestDaemon daemon_;
  nc::Keys other_keys_ = nc::Keys::generate();
  std::vector<nc::Event> own_;  // newest first, as the list must give them
  nc::Event other_;
};

TEST_F(NoteList, OwnNotesNewestFirstWithMembersInOrder) {
  // Called with no parameters at all.
  auto reply = daemon_.websocket().call("events.note.list");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_FALSE(reply->is_error()) << reply->text;
  json::Array expected;
  for (const auto& event : own_)
    expected.push_back(item_of(event));
  EXPECT_EQ(*reply->result().find("notes"), json::Value(expected));
  // On the wire: sorted members, a tag of one text as a one-element array.
  const std::string oldest = own_.back().id.to_hex();
  // The raw text must show sorted members and the single-text tag as ["t"].
  EXPECT_NE(
      reply->text.find(R"({"author":")" + own_.back().pubkey.to_hex() +
                       R"(","content":"oldest","created_at":100,"id":")" + oldest +
                       R"(","kind":1,"sig":")" + own_.back().sig.to_hex() + R"(","tags":[["t"]]})"),
      std::string::npos)
      << reply->text;
  EXPECT_EQ(last_filter(relay_), own_filter(50));
}

TEST_F(NoteList, UnreadableParametersMeanTheDefaults) {
  auto http = daemon_.http();
  // A well-formed 64-character author, but limit true is unreadable, so the whole parameters fall
  // back to the defaults.
  const std::string own_key = R"({"authors":[")" + std::string(64, 'a') + R"("],"limit":true})";
  for (const std::optional<std::string_view> params : std::vector<std::optional<std::string_view>>{
           std::nullopt, "null", "{}", "[]", R"({"limit":"2"})", R"({"limit":-1})",
           R"({"limit":2.5})", R"({"authors":"x"})", own_key, "[[],1,2]"}) {
    auto reply = http.call("events.note.list", params);
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_FALSE(reply->is_error()) << params.value_or("(none)") << ": " << reply->text;
    // Each row still answers the four own notes.
    EXPECT_EQ(note_ids(*reply), own_ids(4)) << params.value_or("(none)");
    EXPECT_EQ(last_filter(relay_), own_filter(50)) << params.value_or("(none)");
  }
}

TEST_F(NoteList, LimitAndAuthorsShapeTheFilter) {
  auto http = daemon_.http();
  // The own key in upper-case hex, which must be accepted as an author.
  const std::string own_upper = [&] {
    std::string hex = daemon_.keys().public_key().to_hex();
    for (auto& c : hex)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
  }();
  const std::string other_npub = nc::encode_npub(other_.pubkey);

  auto limited = http.call("events.note.list", R"({"limit":2})");
  ASSERT_TRUE(limited) << limited.error();
  EXPECT_EQ(note_ids(*limited), own_ids(2));
  EXPECT_EQ(last_filter(relay_), own_filter(2));

  auto zero = http.call("events.note.list", R"([null,0])");
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_EQ(last_filter(relay_), own_filter(0));

  // The other author's npub twice and the own key in upper case.
  auto both = http.call("events.note.list", R"({"authors":[")" + other_npub + R"(",")" + own_upper +
                                                R"(",")" + other_npub + R"("]})");
  ASSERT_TRUE(both) << both.error();
  ASSERT_FALSE(both->is_error()) << both->text;
  auto ids = own_ids(4);
  ids.insert(ids.begin() + 1, other_.id.to_hex());  // 250 s sits between 300 and 200
  EXPECT_EQ(note_ids(*both), ids);
  // The repeated npub gives one entry, so two authors remain.
  EXPECT_EQ(last_filter(relay_).find("authors")->as_array().size(), 2u) << "a key counts once";

  // An empty list sends a filter without authors.
  auto nobody = http.call("events.note.list", R"({"authors":[]})");
  ASSERT_TRUE(nobody) << nobody.error();
  ASSERT_FALSE(nobody->is_error()) << nobody->text;
  EXPECT_EQ(last_filter(relay_).find("authors"), nullptr) << "no author named, not the own key";
  // The kind-0 event is still left out, so the ids match the previous answer.
  EXPECT_EQ(note_ids(*nobody), ids) << "the relay sends every author's notes";
}

TEST_F(NoteList, AnAuthorThatIsNotAKeyIsRefusedBeforeAnyFetch) {
  auto http = daemon_.http();
  const std::size_t before = requests_received(relay_);
  // Each bad value follows a valid 64-character key: a word, a leading space, 63 characters, and a
  // "nostr:" prefix on a malformed npub.
  for (const std::string& bad : std::vector<std::string>{"nope", " " + std::string(64, 'a'),
                                                         std::string(63, 'a'), "nostr:npub1xyz"}) {
    const std::string params =
        R"({"authors":[")" + std::string(64, 'b') + R"(",")" + std::string(bad) + R"("]})";
    expect_error(http.call("events.note.list", params), -32602,
                 "invalid author: invalid pubkey format: " + std::string(bad), params);
  }
  // No REQ was sent for any of them.
  EXPECT_EQ(requests_received(relay_), before);
}

TEST(NoteListFaults, AFetchNoRelayCanAnswerFails) {
  TestRelay relay;
  TestDaemon daemon;
  daemon.add_relay(relay.url(), false);
  expect_error(daemon.http().call("events.note.list"), -32000,
               "fetch failed: no relay could be asked: relay not connected", "unconnected relay");
}

// --- a huge limit ---------------------------------------------------------------------------

// What the server answers in place of a response over 10,485,760 bytes, to request 7.
constexpr std::string_view kTooBig =
    R"({"jsonrpc":"2.0","id":7,"error":{"code":-32008,"message":"Response is too big",)"
    R"("data":"Exceeded max limit of 10485760"}})";

// A failure shows the head of the answer only: a whole one is 10 MB.
void expect_too_big(const std::string& body, std::string_view context) {
  // The body is compared whole, but a failure prints only its first 300 characters.
  EXPECT_TRUE(body == kTooBig) << context << ": " << body.substr(0, 300);
}

// Notes of 200,000 bytes: 52 of them make an answer just under the response bound, 53 one over
// it. However large the limit, the daemon keeps little more than one answer's worth, and answers
// exactly as it would with everything kept.
class NoteListLarge : public ::testing::Test {
 protected:
  static constexpr std::size_t kNoteBytes = 200'000;
  // 52 × 200,000 = 10,400,000 bytes of content, under 10,485,760; 53 would be 10,600,000, over it.
  static constexpr std::size_t kFitting = 52;

  void SetUp() override {
    // Two notes to each second: the order of equal times must hold where the answer is cut.
    for (std::uint64_t i = 0; i < 56; ++i) {
      large_.push_back(
          sign(1000 + i / 2, std::string(kNoteBytes, static_cast<char>('a' + i % 26))));
      relay_.add_event(large_.back().to_json());
    }
    // Newest first, with ties by id ascending, the order the daemon must answer in.
    newest_first(large_);
    daemon_.add_relay(relay_.url());
  }

  nc::Event sign(std::uint64_t at, std::string content) const {
    std::array<std::uint8_t, 32> aux{};
    return nc::EventBuilder(1, std::move(content), {}).sign(daemon_.keys(), at, aux);
  }

  static void newest_first(std::vector<nc::Event>& events) {
    std::sort(events.begin(), events.end(), [](const nc::Event& a, const nc::Event& b) {
      return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
    });
  }

  static std::vector<std::string> ids_of(const std::vector<nc::Event>& events, std::size_t count) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i)
      ids.push_back(events[i].id.to_hex());
    return ids;
  }

  // The answer's body to `events.note.list` with this limit, as request 7.
  std::string list_body(std::uint64_t limit) {
    // Posted as a raw request with id 7, so the body can be compared with kTooBig, which carries
    // that id.
    auto http = daemon_.http();
    auto reply = http.post(quillfend::e2e::rpc_request(
        7, "events.note.list", R"({"limit":)" + std::to_string(limit) + "}"));
    if (!reply) return "no reply: " + reply.error();
    return reply->body;
  }

  std::vector<std::string> listed(std::uint64_t limit) {
    const std::string body = list_body(limit);
    // The body is wrapped so note_ids can read it; a too-big body yields no ids.
    return note_ids(RpcResponse{body, parsed(body)});
  }

  TestRelay relay_;
  TestDaemon daemon_;
  std::vector<nc::Event> large_;  // newest first
};

TEST_F(NoteListLarge, TheNewestThatFitAreAnsweredAndOneMoreIsTooBig) {
  EXPECT_EQ(listed(kFitting), ids_of(large_, kFitting));
  expect_too_big(list_body(kFitting + 1), "one more than fits");
  // A limit of 1,000,000 asks for all 56 notes and is too big as well.
  expect_too_big(list_body(1'000'000), "a huge limit");
  EXPECT_EQ(listed(3), ids_of(large_, 3));
}

TEST_F(NoteListLarge, NewerSmallNotesPushTheLargeOnesOut) {
  // From another relay, so that they may come before or after the large ones.
  TestRelay newer;
  // The small notes at 2000 and 1999 are newer than every large one.
  std::vector<nc::Event> small = {sign(2000, "tie a"), sign(2000, "tie b"), sign(1999, "older")};
  for (const auto& event : small)
    newer.add_event(event.to_json());
  newest_first(small);
  daemon_.add_relay(newer.url());

  EXPECT_EQ(listed(3), ids_of(small, 3));
  auto with_one_large = ids_of(small, 3);
  with_one_large.push_back(large_[0].id.to_hex());
  // One large note fits after the three small ones.
  EXPECT_EQ(listed(4), with_one_large);
  // 3 small and 53 large, which is over the bound.
  expect_too_big(list_body(kFitting + 4), "all small ones and one large more than fits");
}

TEST(NoteListFaults, AnAnswerTooBigOnlyOnceWrittenIsAnsweredTheSame) {
  // Quotes are written escaped, twice as long: these notes pass the bound only once written, so
  // the server's own check answers, with the very text the early answer gives.
  TestRelay relay;
  TestDaemon daemon;
  std::array<std::uint8_t, 32> aux{};
  // 200,000 quotes plus the index per note: about 6,000,000 bytes raw, but about 12,000,000 once
  // each quote is written as \", so only the written answer passes 10,485,760.
  for (std::uint64_t i = 0; i < 30; ++i) {
    relay.add_event(nc::EventBuilder(1, std::string(200'000, '"') + std::to_string(i), {})
                        .sign(daemon.keys(), 1000 + i, aux)
                        .to_json());
  }
  daemon.add_relay(relay.url());
  // "[]" means the defaults, limit 50, so all 30 notes are asked for.
  auto reply = daemon.http().post(quillfend::e2e::rpc_request(7, "events.note.list", "[]"));
  ASSERT_TRUE(reply) << reply.error();
  expect_too_big(reply->body, "escaped notes");
}

// --- both together --------------------------------------------------------------------------

TEST(NoteMethods, APublishedNoteIsListedInTheSameRun) {
  TestRelay relay;
  TestDaemon daemon;
  daemon.add_relay(relay.url());
  auto ws = daemon.websocket();
  // Published with spaces around the content and one tag, to show both come back unchanged.
  auto published =
      ws.call("events.note.publish", R"({"content":" first note ","tags":[["t","x"]]})");
  ASSERT_TRUE(published) << published.error();
  ASSERT_FALSE(published->is_error()) << published->text;

  auto listed = ws.call("events.note.list", "[]");
  ASSERT_TRUE(listed) << listed.error();
  const auto& notes = listed->result().find("notes")->as_array();
  ASSERT_EQ(notes.size(), 1u) << listed->text;
  EXPECT_EQ(*notes[0].find("id"), *published->result().find("id"));
  // The spaces are kept.
  EXPECT_EQ(*notes[0].find("content"), json::Value(" first note "));
  EXPECT_EQ(*notes[0].find("tags"), json::Value(json::Array{strings({"t", "x"})}));
  EXPECT_EQ(*notes[0].find("author"), json::Value(daemon.keys().public_key().to_hex()));
}

}  // namespace
