// events.profile.publish and events.profile.list over JSON-RPC, with the test relay behind the
// daemon. The daemon keeps no copy of its profile, so what list reports is what the relay holds:
// the kind-0 events here are either published through the daemon or planted in the relay,
// signed with the daemon's own keys.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/expect.hpp"
#include "e2e/test_daemon.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "support/test_relay.hpp"

namespace {

using quillfend::e2e::expect_error;
using quillfend::e2e::parsed;

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
using quillfend::e2e::RpcOutcome;
using quillfend::e2e::RpcResponse;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::TestRelay;

// The exact text that both profile methods answer with code -32000 when the daemon has no relay;
// the test without relays expects it whatever the parameters are.
constexpr std::string_view kNoRelays = "no relays configured; call relays.add first";

// The one item of a list answer, or null when the answer is not one.
json::Value only_item(const RpcOutcome& reply) {
  EXPECT_TRUE(reply) << reply.error();
  // After a failed expectation the helper returns null rather than dereferencing, so the test goes
  // on and its later comparison against the item fails as well.
  if (!reply) return {};
  EXPECT_FALSE(reply->is_error()) << reply->text;
  // The result must hold a `profiles` array with exactly one item; a missing member, another type
  // or any other count gives null.
  const json::Value* profiles = reply->result().find("profiles");
  EXPECT_TRUE(profiles != nullptr && profiles->is_array() && profiles->as_array().size() == 1)
      << reply->text;
  if (profiles == nullptr || !profiles->is_array() || profiles->as_array().size() != 1) return {};
  return profiles->as_array()[0];
}

// Each test gets its own relay and daemon, so the events a test finds in the relay are only the
// ones it published or planted itself.
class ProfileMethods : public ::testing::Test {
 protected:
  // The relay must be registered before any call, since without one both methods answer with
  // kNoRelays, as the test without relays shows.
  void SetUp() override { daemon_.add_relay(relay_.url()); }

  // Both helpers make a new HTTP client from the daemon for each call, so no connection or request
  // id is carried from one call to the next.
  RpcOutcome list() { return daemon_.http().call("events.profile.list"); }
  RpcOutcome publish(std::optional<std::string_view> params) {
    return daemon_.http().call("events.profile.publish", params);
  }

  // A kind-0 event of the daemon's own key, stored in the relay as if published elsewhere.
  nc::Event plant(std::uint64_t created_at, std::string content) {
    // Every planted event is signed with the same aux bytes, so only the key, the time and the
    // content vary between them.
    static constexpr std::array<std::uint8_t, 32> kAux{};
    nc::Event event =
        nc::EventBuilder(0, std::move(content)).sign(daemon_.keys(), created_at, kAux);
    // The event goes straight into the relay, past the daemon, so the list call can only find it
    // by asking the relay.
    relay_.add_event(event.to_json());
    return event;
  }

  // The item for a found event, as the answer must hold it.
  json::Value found_item(const nc::Event& event, json::Value metadata_json,
                         json::Value quillfen_profile) {
    // Starts from the author members, so the expected item has the same seven members as a list
    // answer.
    json::Object item = author_members();
    item.emplace("content", event.content);
    item.emplace("created_at", event.created_at);
    item.emplace("event_id", event.id.to_hex());
    item.emplace("metadata_json", std::move(metadata_json));
    item.emplace("quillfen_profile", std::move(quillfen_profile));
    return json::Value(std::move(item));
  }

  // Both the empty-list expectation and found_item begin from these two members: the hex and the
  // npub of the daemon's own public key.
  json::Object author_members() const {
    const nc::PublicKey own = daemon_.keys().public_key();
    return json::Object{{"author_hex", own.to_hex()}, {"author_npub", nc::encode_npub(own)}};
  }

  TestRelay relay_;
  TestDaemon daemon_;
};

// --- the relay test and the parameters --------------------------------------------------------

TEST(ProfileMethodsWithoutRelays, AnswerNoRelaysWhateverTheParameters) {
  // No relay is ever added to this daemon.
  TestDaemon daemon;
  auto http = daemon.http();
  struct Call {
    std::string_view method;
    std::optional<std::string_view> params;
  };
  // The cases cover both methods with missing, irrelevant, invalid and array parameters. Since
  // each one gets kNoRelays, the relay check must come before any parameter is read.
  for (const auto& [method, params] : std::vector<Call>{
           {"events.profile.list", std::nullopt},
           {"events.profile.list", R"({"anything":[1,2]})"},
           {"events.profile.publish", R"({"profile":{"name":"a"}})"},
           {"events.profile.publish", R"({"profile":{"name":"a","website":"not a url"}})"},
           {"events.profile.publish", "[]"},
           {"events.profile.publish", std::nullopt},
       }) {
    // The label in a failure names the method and the parameters that were sent, or "(none)".
    expect_error(http.call(method, params), -32000, kNoRelays,
                 std::string(method) + " " + std::string(params.value_or("(none)")));
  }
}

TEST_F(ProfileMethods, PublishAnswersUnreadableParametersWithTheReadersText) {
  struct Case {
    std::optional<std::string_view> params;
    std::string_view message;
  };
  for (const auto& [params, message] : std::vector<Case>{
           {std::nullopt,
            "invalid type: null, expected struct PublishProfileParams at line 1 "
            "column 4"},
           {"{}", "missing field `profile` at line 1 column 2"},
           {R"({"profile":{}})", "missing field `name` at line 1 column 13"},
           {"{\n \"profile\": {\"name\": \"a\", \"bot\": true}\n}",
            "invalid type: boolean `true`, expected a string at line 2 column 37"},
       }) {
    // Unreadable parameters give -32602, which is the invalid-params code.
    expect_error(publish(params), -32602, message, params.value_or("(none)"));
  }
  // A rejected publish never reaches the relay.
  EXPECT_TRUE(relay_.events().empty());
}

// --- publishing -------------------------------------------------------------------------------

TEST_F(ProfileMethods, PublishSendsTheMetadataInItsOwnOrderWithNormalisedUrlsAndNoBot) {
  // Members given in the record's order, which is not the metadata's.
  auto reply = publish(R"({"profile":{
      "name": "Quill", "display_name": "Q \"the\" quill", "nip05": "q@example.com",
      "about": "line one\nline two", "website": "HTTPS://Example.COM:443",
      "picture": "data:image/png;base64,AAAA", "banner": "https://cdn.example.com/a b.png",
      "lud06": "LNURL1", "lud16": "q@wallet.example", "bot": "true"}})");
  // Without an assert here, a transport failure would dereference an empty reply below.
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_FALSE(reply->is_error()) << reply->text;
  // `sent` lists the URL of each relay that accepted the event, and `failed` lists each one that
  // did not.
  EXPECT_EQ(reply->result().find("sent")->as_array(), json::Array{json::Value(relay_.url())});
  EXPECT_TRUE(reply->result().find("failed")->as_array().empty());

  const auto stored = relay_.events();
  ASSERT_EQ(stored.size(), 1u);
  const json::Value event = parsed(stored[0]);
  // The id in the result is the id of the event the relay stored.
  EXPECT_EQ(event.find("id")->as_string(), reply->result().find("id")->as_string());
  EXPECT_EQ(event.find("pubkey")->as_string(), daemon_.keys().public_key().to_hex());
  // A profile event has kind 0 and no tags.
  EXPECT_EQ(event.find("kind")->as_u64(), 0u);
  EXPECT_TRUE(event.find("tags")->as_array().empty());
  EXPECT_EQ(event.find("content")->as_string(),
            R"({"name":"Quill","display_name":"Q \"the\" quill","about":"line one\nline two",)"
            R"("website":"https://example.com/","picture":"data:image/png;base64,AAAA",)"
            R"("banner":"https://cdn.example.com/a%20b.png","nip05":"q@example.com",)"
            R"("lud06":"LNURL1","lud16":"q@wallet.example"})");
}

// There are two array forms: the parameters as a one-element array, and the profile as ten values
// by position. In the second, the tenth slot is bot in the record's order used above, so its "x"
// leaves no trace.
TEST_F(ProfileMethods, PublishOfTheArrayFormsCarriesTheNameAloneEvenWhenEmpty) {
  for (const std::string_view params :
       {R"([{"name":""}])", R"({"profile":["b",null,null,null,null,null,null,null,null,"x"]})"}) {
    auto reply = publish(params);
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_FALSE(reply->is_error()) << params << ": " << reply->text;
  }
  const auto stored = relay_.events();
  // The relay returns the events in the order they were published.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(parsed(stored[0]).find("content")->as_string(), R"({"name":""})");
  EXPECT_EQ(parsed(stored[1]).find("content")->as_string(), R"({"name":"b"})");
}

TEST_F(ProfileMethods, PublishThatTheRelayRefusesStillSucceedsWithTheRelayInFailed) {
  // The relay refuses every event it is sent.
  relay_.set_faults({.refuse_events = true});
  auto reply = publish(R"({"profile":{"name":"refused"}})");
  ASSERT_TRUE(reply) << reply.error();
  // A refusal is not an RPC error: the answer is still a result, with the relay moved from `sent`
  // into `failed`.
  ASSERT_FALSE(reply->is_error()) << reply->text;
  EXPECT_TRUE(reply->result().find("sent")->as_array().empty());
  const auto& failed = reply->result().find("failed")->as_array();
  ASSERT_EQ(failed.size(), 1u) << reply->text;
  // Each `failed` item is a pair: the relay's URL, then the reason the relay gave.
  EXPECT_EQ(failed[0].as_array().at(0), json::Value(relay_.url()));
  EXPECT_TRUE(failed[0].as_array().at(1).as_string().starts_with("blocked: ")) << reply->text;
}

// When several URL fields are bad, only one is named. The third case puts an empty banner before
// the bad website and still gets the website named, and in the fourth the website is checked
// before the picture.
TEST_F(ProfileMethods, PublishNamesTheFirstUrlFieldThatDoesNotParseAndSendsNothing) {
  struct Case {
    std::string_view profile;
    std::string_view message;
  };
  for (const auto& [profile, message] : std::vector<Case>{
           {R"({"name":"a","website":"just some words"})",
            "invalid URL for website: just some words"},
           {R"({"name":"a","website":"example.com"})", "invalid URL for website: example.com"},
           {R"({"name":"a","banner":"","website":"no","picture":"https://ok.example"})",
            "invalid URL for website: no"},
           {R"({"name":"a","website":"https://ok.example","picture":"/relative.png"})",
            "invalid URL for picture: /relative.png"},
           {R"({"name":"a","banner":"http://[::1"})", "invalid URL for banner: http://[::1"},
       }) {
    // Each profile is wrapped as {"profile":...}, and the profile text itself labels a failure.
    expect_error(publish(std::string(R"({"profile":)") + std::string(profile) + "}"), -32602,
                 message, profile);
  }
  // No case sent anything, because a URL error stops the publish before any event is built.
  EXPECT_TRUE(relay_.events().empty());
}

// --- listing ----------------------------------------------------------------------------------

TEST_F(ProfileMethods, ListWithoutAnyKindZeroEventGivesTheAuthorsAndFiveNulls) {
  // With no profile found, the item still names the author, and all five members about the event
  // are null.
  json::Object expected = author_members();
  for (const char* member :
       {"content", "created_at", "event_id", "metadata_json", "quillfen_profile"})
    expected.emplace(member, json::Value());
  // A note of the own key is not a profile.
  static constexpr std::array<std::uint8_t, 32> kAux{};
  // A kind-1 note of the daemon's own key, with content that looks like a profile, must not be
  // taken as one.
  relay_.add_event(
      nc::EventBuilder(1, "{\"name\":\"note\"}").sign(daemon_.keys(), 5, kAux).to_json());

  // The parameters are never read, whatever their shape.
  for (const std::optional<std::string_view> params :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{"{\"x\":1}"},
        std::optional<std::string_view>{"[1,[2]]"}, std::optional<std::string_view>{"\"text\""}}) {
    // There are four parameter shapes: none, an object, a nested array and a string. All four get
    // the same answer.
    auto reply = daemon_.http().call("events.profile.list", params);
    EXPECT_EQ(json::write(only_item(reply)), json::write(json::Value(expected)))
        << params.value_or("(none)");
  }
}

// metadata_json is the newest content parsed as any JSON value, or null when it is not JSON or has
// trailing text. quillfen_profile is filled only when the content also reads as a profile: no name
// or `bot: true` leave it null. Unknown members stay only in metadata_json, an absent known field
// is null, and the website is not checked when listing.
TEST_F(ProfileMethods, ListReadsTheNewestContentAsJsonAndAsProfileWhereEachReads) {
  const json::Value null;
  struct Case {
    std::string_view content;
    json::Value metadata_json;
    json::Value quillfen_profile;
  };
  const std::vector<Case> cases = {
      {"not json at all", null, null},
      {R"({"name":"a"} trailing)", null, null},
      {R"(  "just a string"  )", json::Value("just a string"), null},
      {R"({"about":"no name"})", json::Value(json::Object{{"about", "no name"}}), null},
      {R"({"name":"a","bot":true})", json::Value(json::Object{{"bot", true}, {"name", "a"}}), null},
      {R"({"zeta":{"y":1,"x":[2]},"name":"n","website":"not checked","alpha":null})",
       json::Value(json::Object{{"alpha", nullptr},
                                {"name", "n"},
                                {"website", "not checked"},
                                {"zeta", json::Object{{"x", json::Array{2}}, {"y", 1}}}}),
       json::Value(json::Object{{"about", nullptr},
                                {"banner", nullptr},
                                {"bot", nullptr},
                                {"display_name", nullptr},
                                {"lud06", nullptr},
                                {"lud16", nullptr},
                                {"name", "n"},
                                {"nip05", nullptr},
                                {"picture", nullptr},
                                {"website", "not checked"}})},
  };
  // Each planted event is newer than the last, so each list call reports the latest one.
  std::uint64_t created_at = 1'700'000'000;
  // created_at runs 1,700,000,001, 1,700,000,002 and so on, so the newest planted event is always
  // the one just added.
  for (const auto& [content, metadata_json, quillfen_profile] : cases) {
    const nc::Event event = plant(++created_at, std::string(content));
    auto reply = list();
    EXPECT_EQ(json::write(only_item(reply)),
              json::write(found_item(event, metadata_json, quillfen_profile)));
  }

  // On the wire the members of every object come in ascending byte order, also inside the
  // content's own object.
  auto reply = list();
  ASSERT_TRUE(reply) << reply.error();
  const std::string& text = reply->text;
  std::size_t at = 0;
  for (const std::string_view key :
       {"\"author_hex\"", "\"author_npub\"", "\"content\"", "\"created_at\"", "\"event_id\"",
        "\"metadata_json\":{\"alpha\":null,\"name\":\"n\",\"website\":\"not checked\","
        "\"zeta\":{\"x\":[2],\"y\":1}}",
        "\"quillfen_profile\":{\"about\":null,\"banner\":null,\"bot\":null,"}) {
    // Each search starts where the previous key ended, so the keys are found only if they appear
    // in this order.
    const std::size_t found = text.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " after " << at << " in " << text;
    at = found + key.size();
  }
}

TEST_F(ProfileMethods, ListPrefersTheNewestAndAmongEquallyNewTheSmallestId) {
  // The events are planted out of time order, so the chosen event cannot depend on the order of
  // planting.
  plant(300, R"({"name":"older, planted last"})");
  const nc::Event a = plant(500, R"({"name":"tie a"})");
  const nc::Event b = plant(500, R"({"name":"tie b"})");
  plant(400, R"({"name":"between"})");
  // Both events have created_at 500, so the tie goes to the id whose hex text sorts first.
  const nc::Event& smaller = a.id.to_hex() < b.id.to_hex() ? a : b;

  const json::Value item = only_item(list());
  ASSERT_TRUE(item.is_object());
  EXPECT_EQ(item.find("event_id")->as_string(), smaller.id.to_hex());
  EXPECT_EQ(item.find("created_at")->as_u64(), 500u);
}

TEST_F(ProfileMethods, ListAfterPublishReportsWhatWasPublished) {
  plant(1'000, R"({"name":"long ago"})");
  // The call mixes a planted older event with a publish whose website needs normalising and whose
  // bot value must be dropped.
  auto published =
      publish(R"({"profile":{"name":"now","website":"https://Example.org","bot":"yes"}})");
  ASSERT_TRUE(published) << published.error();
  ASSERT_FALSE(published->is_error()) << published->text;

  const json::Value item = only_item(list());
  ASSERT_TRUE(item.is_object());
  EXPECT_EQ(item.find("event_id")->as_string(), published->result().find("id")->as_string());
  // List reports the content exactly as publish wrote it, with the normalised URL and without bot.
  EXPECT_EQ(item.find("content")->as_string(),
            R"({"name":"now","website":"https://example.org/"})");
  const json::Value* profile = item.find("quillfen_profile");
  ASSERT_TRUE(profile != nullptr && profile->is_object());
  EXPECT_EQ(*profile->find("name"), json::Value("now"));
  EXPECT_EQ(*profile->find("website"), json::Value("https://example.org/"));
  // bot was not sent, so the profile read back has it as null.
  EXPECT_TRUE(profile->find("bot")->is_null());
}

}  // namespace
