// events.listing.publish and events.listing.list over HTTP and WebSocket, with the test relay
// behind the daemon. What the relay stored is read back on its own
// terms: the event content must be the listing's text form to the byte.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "e2e/expect.hpp"
#include "e2e/test_daemon.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "support/test_relay.hpp"

namespace {

using quillfend::e2e::parsed;

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::TestRelay;

// The whole line that answer() gives when the daemon has no relay; it carries the code, unlike the
// bare message used with expect_error in the notes tests.
constexpr std::string_view kNoRelays = "error -32000: no relays configured; call relays.add first";

// The small coffee listing, given with its members out of order, a lower-case currency and a
// member no record declares.
constexpr std::string_view kCoffeeParam =
    R"({"prices":[{"quantity":{"unit":"kg","amount":"1"},"amount":{"currency":"usd","amount":"12"}}],)"
    R"("product":{"category":"coffee","title":"Roasted coffee","key":"coffee"},"d_tag":"coffee-001",)"
    R"("quantities":[{"value":{"amount":"1","unit":"kg"}}],"grade":{"any":[1,2]}})";
// Its text form: declared order, absent members as null, no label inside the core quantity.
constexpr std::string_view kCoffeeText =
    R"({"d_tag":"coffee-001","product":{"key":"coffee","title":"Roasted coffee","category":"coffee",)"
    R"("summary":null,"process":null,"lot":null,"location":null,"profile":null,"year":null},)"
    R"("quantities":[{"value":{"amount":"1","unit":"kg"},"label":null,"count":null}],)"
    R"("prices":[{"amount":{"amount":"12","currency":"USD"},"quantity":{"amount":"1","unit":"kg"}}],)"
    R"("discounts":null,"location":null,"images":null})";
// Its value form: keys in ascending byte order at every level.
constexpr std::string_view kCoffeeValue =
    R"({"d_tag":"coffee-001","discounts":null,"images":null,"location":null,)"
    R"("prices":[{"amount":{"amount":"12","currency":"USD"},"quantity":{"amount":"1","unit":"kg"}}],)"
    R"("product":{"category":"coffee","key":"coffee","location":null,"lot":null,"process":null,)"
    R"("profile":null,"summary":null,"title":"Roasted coffee","year":null},)"
    R"("quantities":[{"count":null,"label":null,"value":{"amount":"1","unit":"kg"}}]})";

// Each test gets its own relay and daemon; relays are added to the daemon only when a test calls
// add_relay, so a test can fill the relay with events before the daemon first fetches.
class ListingMethods : public ::testing::Test {
 protected:
  // With connect false the relay is added but never connected, which is how a fetch with no
  // reachable relay is produced.
  void add_relay(const std::string& url, bool connect = true) { daemon_.add_relay(url, connect); }

  // The result as compact JSON, or "error {code}: {message}" (with " data" when it has any).
  std::string answer(std::string_view method, const std::string& params = "null") {
    // A call that got no reply at all becomes "no reply: …", so the string comparison fails with a
    // readable text instead of the test stopping.
    auto reply = http_.call(method, params);
    if (!reply) return "no reply: " + reply.error();
    // The result written compactly, so tests compare against fixed strings; the publish test
    // relies on the written reply beginning with the failed member and then the id.
    if (!reply->is_error()) return json::write(reply->result());
    // The " data" suffix shows whether an error carried data, as in "error -32008: Response is too
    // big data".
    return "error " + std::to_string(reply->error_code()) + ": " + reply->error_message() +
           (reply->error_has_data() ? " data" : "");
  }

  // The result of a call that must succeed, null when it did not.
  json::Value result_of(quillfend::e2e::RpcOutcome reply) {
    // Records the failure without stopping the test and falls through to a null value, so the
    // caller's own assertions report what follows.
    EXPECT_TRUE(reply) << reply.error();
    if (!reply) return {};
    EXPECT_FALSE(reply->is_error()) << reply->text;
    return reply->result();
  }

  // The "listings" member of a list result, or null when the call failed or the result has no such
  // member.
  json::Value listings(const std::string& params = "null") {
    const json::Value result = result_of(http_.call("events.listing.list", params));
    const json::Value* items = result.find("listings");
    return items != nullptr ? *items : json::Value();
  }

  // The all-zero aux bytes make each signature depend only on key, time, kind and content; with no
  // keys given, the daemon's own keys sign, so such events count as the daemon's own listings.
  nc::Event sign(std::uint64_t at, std::string content, std::uint16_t kind = 30402,
                 const nc::Keys* keys = nullptr) const {
    std::array<std::uint8_t, 32> aux{};
    return nc::EventBuilder(kind, std::move(content), {}).sign(keys ? *keys : keys_, at, aux);
  }

  // The filter of the newest REQ the relay received, or null when it received none.
  json::Value last_filter() const {
    // received() is taken as one copy and walked from its end, so the newest message is looked at
    // first.
    const auto received = relay_.received();
    for (auto it = received.rbegin(); it != received.rend(); ++it) {
      // Only REQ messages hold a filter; CLOSE and other messages are skipped.
      if (!it->starts_with(R"(["REQ")")) continue;
      json::Value message = parsed(*it);
      // A REQ is ["REQ", subscription, filter], so the filter is element 2; a REQ shorter than
      // three elements yields null.
      return message.as_array().size() >= 3 ? message.as_array()[2] : json::Value();
    }
    return {};
  }

  // Only REQs count: a CLOSE may follow a finished fetch at any time.
  std::size_t requests() const {
    std::size_t count = 0;
    for (const auto& text : relay_.received())
      count += text.starts_with(R"(["REQ")") ? 1 : 0;
    return count;
  }

  // The filter a default list must send: the daemon's own key, kind 30402 and the given limit;
  // tests compare it whole, so any extra member in the sent filter fails them.
  json::Value own_filter(std::uint64_t limit) const {
    json::Object filter;
    filter.emplace("authors", json::Array{json::Value(keys_.public_key().to_hex())});
    filter.emplace("kinds", json::Array{json::Value(std::uint64_t{30402})});
    filter.emplace("limit", limit);
    return json::Value(std::move(filter));
  }

  // The relay is declared first, so it exists before the daemon that will connect to it.
  TestRelay relay_;
  TestDaemon daemon_;
  // Bound to the daemon's keys; valid only because daemon_ is declared, and so constructed, before
  // it.
  const nc::Keys& keys_ = daemon_.keys();
  quillfend::e2e::RpcHttpClient http_ = daemon_.http();
};

// --- the relay test ---------------------------------------------------------------------------

TEST_F(ListingMethods, WithoutRelaysBothAnswerNoRelaysBeforeReadingParameters) {
  // Every row holds parameters that would fail on their own (a bad author, an empty listing,
  // null), so the no-relays answer shows that the relay check comes first.
  for (const auto& [method, params] : std::vector<std::pair<std::string_view, std::string>>{
           {"events.listing.list", "null"},
           {"events.listing.list", R"({"authors":["nope"]})"},
           {"events.listing.publish", R"({"listing":)" + std::string(kCoffeeParam) + "}"},
           {"events.listing.publish", "[]"},
           {"events.listing.publish", "null"},
           {"events.listing.publish", R"({"listing":{}})"},
       }) {
    EXPECT_EQ(answer(method, params), kNoRelays) << method << " " << params;
  }
}

TEST_F(ListingMethods, AFetchNoRelayCanAnswerFails) {
  // Added without connecting, so no relay can answer the fetch.
  add_relay(relay_.url(), false);
  EXPECT_EQ(answer("events.listing.list"),
            "error -32000: fetch failed: no relay could be asked: relay not connected");
}

// --- publishing -------------------------------------------------------------------------------

TEST_F(ListingMethods, ThePublishedContentIsExactlyTheTextFormAndNoTagIsAdded) {
  add_relay(relay_.url());
  // Published over WebSocket here and read back over HTTP below, so both transports take part.
  const json::Value published = result_of(daemon_.websocket().call(
      "events.listing.publish", R"({"listing":)" + std::string(kCoffeeParam) + "}"));
  const json::Value* reply = &published;
  ASSERT_TRUE(reply->is_object());
  // "sent" names the relay URL exactly as it was added.
  EXPECT_EQ(*reply->find("sent"), json::Value(json::Array{json::Value(relay_.url())}));
  EXPECT_TRUE(reply->find("failed")->as_array().empty());

  const auto stored = relay_.events();
  ASSERT_EQ(stored.size(), 1u);
  const json::Value event = parsed(stored[0]);
  EXPECT_EQ(*event.find("id"), *reply->find("id"));
  EXPECT_EQ(event.find("kind")->as_u64(), 30402u);
  EXPECT_EQ(event.find("pubkey")->as_string(), keys_.public_key().to_hex());
  // Members reordered to the declared order, the currency upper-cased, the undeclared "grade"
  // dropped and absent members written as null.
  EXPECT_EQ(event.find("content")->as_string(), kCoffeeText);
  // The d_tag stays inside the content.
  EXPECT_TRUE(event.find("tags")->as_array().empty());

  // Read back, the same event lists with its content unchanged and its listing in value form.
  const json::Value items = listings();
  // The only event the relay holds is this one, so exactly one item is expected.
  ASSERT_EQ(items.as_array().size(), 1u);
  const json::Value& item = items.as_array()[0];
  EXPECT_EQ(*item.find("id"), *reply->find("id"));
  EXPECT_EQ(item.find("content")->as_string(), kCoffeeText);
  // The listing member is in value form with sorted keys, while the content keeps the text form.
  EXPECT_EQ(json::write(*item.find("listing")), kCoffeeValue);
}

// The array form is [listing] or [listing, tags]; the second row passes its tags, and they must
// reach the relay unchanged.
TEST_F(ListingMethods, ArrayFormAndGivenTagsPublishAsGiven) {
  add_relay(relay_.url());
  const std::string listing(kCoffeeParam);
  for (const std::string& params :
       {"[" + listing + "]", "[" + listing + R"(,[["d","coffee-001"],["t","coffee","beans"]]])"}) {
    const auto reply = answer("events.listing.publish", params);
    EXPECT_TRUE(reply.starts_with(R"({"failed":[],"id":")")) << params << ": " << reply;
  }
  const auto stored = relay_.events();
  ASSERT_EQ(stored.size(), 2u);
  // The relay keeps events in arrival order, so the first stored event is the one published
  // without tags.
  EXPECT_TRUE(parsed(stored[0]).find("tags")->as_array().empty());
  EXPECT_EQ(json::write(*parsed(stored[1]).find("tags")),
            R"([["d","coffee-001"],["t","coffee","beans"]])");
  // The given tags change nothing in the content.
  for (const auto& text : stored)
    EXPECT_EQ(parsed(text).find("content")->as_string(), kCoffeeText);
}

TEST_F(ListingMethods, AListingThatEveryRelayRefusesIsStillAResult) {
  // refuse_events makes the relay reject every EVENT with the message expected below.
  relay_.set_faults(quillkit::test_support::RelayFaults{.refuse_events = true});
  add_relay(relay_.url());
  const json::Value published =
      result_of(http_.call("events.listing.publish", "[" + std::string(kCoffeeParam) + "]"));
  const json::Value* reply = &published;
  ASSERT_TRUE(reply->is_object());
  EXPECT_TRUE(reply->find("sent")->as_array().empty());
  // "failed" holds one [url, reason] pair for each relay that refused.
  EXPECT_EQ(json::write(*reply->find("failed")),
            R"([[")" + relay_.url() + R"(","blocked: this relay accepts nothing"]])");
  // The id is still returned: 64 hex characters for its 32 bytes.
  EXPECT_EQ(reply->find("id")->as_string().size(), 64u);
}

TEST_F(ListingMethods, UnreadableParametersAndBadListingsAnswerTheReadersText) {
  add_relay(relay_.url());
  // Everything of a valid listing except d_tag.
  const std::string no_d_tag =
      R"({"listing":{"product":{"key":"coffee","title":"Roasted coffee","category":"coffee"},)"
      R"("quantities":[{"value":{"amount":"1","unit":"kg"}}],"prices":[{"amount":{"amount":"12",)"
      R"("currency":"usd"},"quantity":{"amount":"1","unit":"kg"}}]}})";
  // std::string copies the constant; the first "usd" in it is the currency, and replacing its
  // three letters with "usdx" gives a four-letter code.
  const std::string bad_currency =
      R"({"listing":)" + std::string(kCoffeeParam).replace(kCoffeeParam.find("usd"), 3, "usdx") +
      "}";
  for (const auto& [params, message] : std::vector<std::pair<std::string, std::string>>{
           {no_d_tag, "missing field `d_tag` at line 1 column 229"},
           {"null", "invalid type: null, expected struct PublishListingParams at line 1 column 4"},
           {"[]",
            "invalid length 0, expected struct PublishListingParams with 2 elements at line 1 "
            "column 2"},
           {"{}", "missing field `listing` at line 1 column 2"},
           {"{\n \"listing\": 5\n}",
            "invalid type: integer `5`, expected struct QuillfenListing at line 2 column 13"},
           {bad_currency, "currency must be a 3-letter code at line 1 column 88"},
       }) {
    // Every row is refused with -32602 followed by the reader's own text, position included.
    EXPECT_EQ(answer("events.listing.publish", params), "error -32602: " + message) << params;
  }
  // No refused publish reaches the relay.
  EXPECT_TRUE(relay_.events().empty());
}

// --- listing ----------------------------------------------------------------------------------

TEST_F(ListingMethods, ContentsThatAreNoListingAreListedWithNullAndUnchanged) {
  const std::string text(kCoffeeText);
  // Undeclared members and another member order still read; only the declared ones are shown.
  const std::string foreign_members =
      R"({"extra":{"deep":[1]},)" + text.substr(1, text.size() - 2) + R"(,"note":"x"})";
  // Each content paired with whether it reads as a listing: trailing whitespace still reads, but a
  // second value after it, a lone d_tag, an array and the empty text do not.
  const std::vector<std::pair<std::string, bool>> contents = {
      {text, true},
      {foreign_members, true},
      {text + "  \n\t", true},
      {"not json at all", false},
      {R"({"d_tag":"x"})", false},
      {"[1,2,3]", false},
      {text + " {}", false},
      {"", false},
  };
  std::vector<nc::Event> events;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    // created_at is 1000 - i, so the newest-first answer keeps the order of contents; the eighth,
    // at i = 7, is at 993.
    events.push_back(sign(1000 - i, contents[i].first));
    relay_.add_event(events.back().to_json());
  }
  // Neither a note of the own key nor another author's listing belongs to the default answer.
  relay_.add_event(sign(2000, text, 1).to_json());
  const nc::Keys other = nc::Keys::generate();
  relay_.add_event(sign(2000, text, 30402, &other).to_json());
  // The relay is added only after all events are stored, so the fetch sees them all.
  add_relay(relay_.url());

  const json::Value items = listings();
  ASSERT_EQ(items.as_array().size(), contents.size()) << json::write(items);
  for (std::size_t i = 0; i < contents.size(); ++i) {
    const json::Value& item = items.as_array()[i];
    EXPECT_EQ(item.find("id")->as_string(), events[i].id.to_hex());
    EXPECT_EQ(item.find("content")->as_string(), contents[i].first);
    const std::string listing = json::write(*item.find("listing"));
    // Unreadable contents still list, with a null listing and their content unchanged.
    EXPECT_EQ(listing, contents[i].second ? std::string(kCoffeeValue) : "null") << i;
  }
  // The members of one item, as the wire shows them.
  const nc::Event& last = events.back();
  // Members appear in byte order: author, content, created_at, id, kind, listing, sig, tags.
  EXPECT_EQ(json::write(items.as_array().back()),
            R"({"author":")" + last.pubkey.to_hex() + R"(","content":"","created_at":993,"id":")" +
                last.id.to_hex() + R"(","kind":30402,"listing":null,"sig":")" + last.sig.to_hex() +
                R"(","tags":[]})");
  // The default answer asked for the own listings, at most 50.
  EXPECT_EQ(last_filter(), own_filter(50));
}

TEST_F(ListingMethods, TheLimitIsCappedAndUnreadableParametersMeanTheDefaults) {
  add_relay(relay_.url());
  const std::string own_hex = keys_.public_key().to_hex();
  // A limit above 1000 is capped at 1000, even at the largest 64-bit value; 0 stays 0; in array
  // form the second element is the limit. Any unreadable member makes the whole parameters fall
  // back to the defaults, even when the rest was valid.
  for (const auto& [params, limit] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"null", 50},
           {"{}", 50},
           {"[]", 50},
           {R"({"limit":7})", 7},
           {R"({"limit":1000})", 1000},
           {R"({"limit":1001})", 1000},
           {R"({"limit":5000})", 1000},
           {R"({"limit":18446744073709551615})", 1000},
           {R"({"limit":0})", 0},
           {"[null,0]", 0},
           // Unreadable: the own listings, at most 50, whatever else was readable.
           {R"({"limit":"7"})", 50},
           {R"({"limit":-1})", 50},
           {R"({"limit":2.5})", 50},
           {R"({"authors":"x"})", 50},
           {R"({"authors":[")" + own_hex + R"("],"limit":true})", 50},
           {"[[],1,2]", 50},
       }) {
    // The relay holds no events, so only the shape of the answer and the filter are checked.
    EXPECT_TRUE(listings(params).is_array()) << params;
    // last_filter takes the newest REQ, which is the one this call sent.
    EXPECT_EQ(last_filter(), own_filter(limit)) << params;
  }
}

TEST_F(ListingMethods, LargeListingsAreAnsweredWhileTheyFitAndTooBigOnceNot) {
  // Ten contents of 1,000,000 bytes make an answer under the response bound, eleven one over it.
  std::vector<nc::Event> newest_first;
  // Twelve contents of one repeated letter, a to l, created at 1000 to 1011; inserting at the
  // front keeps newest_first ordered newest first.
  for (std::uint64_t i = 0; i < 12; ++i) {
    newest_first.insert(newest_first.begin(),
                        sign(1000 + i, std::string(1'000'000, static_cast<char>('a' + i))));
    relay_.add_event(newest_first.front().to_json());
  }
  add_relay(relay_.url());

  const json::Value ten = listings(R"({"limit":10})");
  ASSERT_EQ(ten.as_array().size(), 10u);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(ten.as_array()[i].find("id")->as_string(), newest_first[i].id.to_hex());
  // Eleven items pass the bound; 1000 allows all twelve, so it passes too.
  for (const std::string_view limit : {"11", "1000"}) {
    EXPECT_EQ(answer("events.listing.list", R"({"limit":)" + std::string(limit) + "}"),
              "error -32008: Response is too big data")
        << limit;
  }
}

TEST_F(ListingMethods, AuthorsNameWhoseListingsAreFetched) {
  const nc::Keys other = nc::Keys::generate();
  // The other author's event holds a listing, the own one plain text.
  const nc::Event theirs = sign(500, std::string(kCoffeeText), 30402, &other);
  const nc::Event mine = sign(400, "mine");
  relay_.add_event(theirs.to_json());
  relay_.add_event(mine.to_json());
  add_relay(relay_.url());

  // An author given as npub is accepted.
  const json::Value by_npub =
      listings(R"({"authors":[")" + nc::encode_npub(other.public_key()) + R"("]})");
  ASSERT_EQ(by_npub.as_array().size(), 1u);
  EXPECT_EQ(by_npub.as_array()[0].find("id")->as_string(), theirs.id.to_hex());
  EXPECT_EQ(json::write(*by_npub.as_array()[0].find("listing")), kCoffeeValue);

  // An empty list names nobody: no author in the filter, not the own key.
  EXPECT_EQ(listings(R"({"authors":[]})").as_array().size(), 2u);
  EXPECT_EQ(last_filter().find("authors"), nullptr);

  // Requests are counted before the call, to show that a refused call sends none.
  const std::size_t before = requests();
  // One bad author among valid ones refuses the whole call, and the message repeats the bad value.
  EXPECT_EQ(answer("events.listing.list",
                   R"({"authors":[")" + keys_.public_key().to_hex() + R"(","nope"]})"),
            "error -32602: invalid author: invalid pubkey format: nope");
  EXPECT_EQ(requests(), before) << "nothing is fetched";
}

}  // namespace
