/*
 * Checks how a filter is written and matched, and checks the two small types the tests include
 * with it. Filter fields that are never set stay out of the JSON, and the lists that are set come
 * out sorted and free of duplicates. Matching treats each set condition as required, with since
 * and until inclusive and limit ignored. The seen-id store is filled past its capacity to show
 * that the oldest id is forgotten first, and the relay status names are checked in their fixed
 * order.
 */
#include "quillkit/nostrclient/filter.hpp"

#include <gtest/gtest.h>

#include "quillkit/nostrclient/relay_status.hpp"
#include "quillkit/nostrclient/seen_ids.hpp"

namespace quillkit::nostrclient {
namespace {

PublicKey key(char digit) {
  return *PublicKey::from_hex(std::string(64, digit));
}
EventId event_id(char digit) {
  return *EventId::from_hex(std::string(64, digit));
}

TEST(Filter, JsonFormHoldsOnlyTheSetConditions) {
  Filter full;
  // Authors are added out of order and one of them twice, and the kinds are added as 30402 and
  // then 1; the expected text shows both lists sorted and deduplicated.
  full.id(event_id('e')).author(key('b')).author(key('a')).author(key('a')).kind(30402).kind(1);
  full.since = 10;
  full.until = 20;
  // A limit of zero is still written, so only whether a field is set decides its presence, not its
  // value.
  full.limit = 0;
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  const std::string e(64, 'e');
  EXPECT_EQ(full.to_json(), "{\"ids\":[\"" + e + "\"],\"authors\":[\"" + a + "\",\"" + b +
                                "\"],\"kinds\":[1,30402],\"since\":10,\"until\":20,\"limit\":0}");

  // A default filter has no conditions and writes as an empty object.
  EXPECT_EQ(Filter{}.to_json(), "{}");
  Filter kinds_only;
  kinds_only.kind(0);
  kinds_only.limit = 5000;
  EXPECT_EQ(kinds_only.to_json(), "{\"kinds\":[0],\"limit\":5000}");
}

TEST(Filter, MatchesEveryConditionThatIsSet) {
  Event event;
  event.id = event_id('1');
  event.pubkey = key('a');
  event.kind = 1;
  event.created_at = 100;

  // Returns a default filter after applying `change`, so each case sets only the condition it
  // names.
  const auto with = [](auto change) {
    Filter f;
    change(f);
    return f;
  };
  const struct {
    const char* name;
    Filter filter;
    bool matches;
  } cases[] = {
      {"empty", Filter{}, true},
      {"author", with([](Filter& f) { f.author(key('a')); }), true},
      {"other author", with([](Filter& f) { f.author(key('b')); }), false},
      {"one of the kinds", with([](Filter& f) { f.kind(0).kind(1); }), true},
      {"other kind", with([](Filter& f) { f.kind(0); }), false},
      {"id", with([](Filter& f) { f.id(event_id('1')); }), true},
      {"other id", with([](Filter& f) { f.id(event_id('2')); }), false},
      {"since equal", with([](Filter& f) { f.since = 100; }), true},
      {"since later", with([](Filter& f) { f.since = 101; }), false},
      {"until equal", with([](Filter& f) { f.until = 100; }), true},
      {"until earlier", with([](Filter& f) { f.until = 99; }), false},
      {"limit zero", with([](Filter& f) { f.limit = 0; }), true},
      {"author and kind, kind wrong", with([](Filter& f) { f.author(key('a')).kind(7); }), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.filter.matches(event), c.matches) << c.name;
  }
}

// With capacity 3, inserting a fourth id evicts the one inserted earliest; insert returns false
// only for an id still held.
TEST(SeenIdStore, KeepsTheNewestIdsUpToItsCapacity) {
  SeenIdStore store(3);
  EXPECT_TRUE(store.insert(event_id('1')));
  EXPECT_FALSE(store.insert(event_id('1')));
  EXPECT_TRUE(store.insert(event_id('2')));
  EXPECT_TRUE(store.insert(event_id('3')));
  EXPECT_TRUE(store.insert(event_id('4')));  // forgets 1, the oldest
  EXPECT_EQ(store.size(), 3u);
  EXPECT_FALSE(store.contains(event_id('1')));
  EXPECT_TRUE(store.contains(event_id('2')));
  EXPECT_TRUE(store.insert(event_id('1')));  // seen again: new once forgotten; forgets 2
  EXPECT_FALSE(store.contains(event_id('2')));
  EXPECT_TRUE(store.contains(event_id('4')));

  // The store answers a query with a value that holds no events, even though it holds ids.
  auto found = store.query(Filter{});
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST(RelayStatus, WordsInOrder) {
  std::string words;
  // kRelayStatuses is iterated in its declared order, so the expected string also pins that order.
  for (const RelayStatus s : kRelayStatuses)
    words += std::string(to_string(s)) + " ";
  EXPECT_EQ(words,
            "Initialized Pending Connecting Connected Disconnected Terminated Banned Sleeping ");
}

}  // namespace
}  // namespace quillkit::nostrclient
