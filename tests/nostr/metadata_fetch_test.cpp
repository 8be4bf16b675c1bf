// The newest profile event of a key, fetched from test relays through the client.

#include <gtest/gtest.h>

#include <array>
#include <expected>
#include <list>
#include <string>
#include <variant>
#include <vector>

#include "nostr/src/events/metadata.hpp"
#include "support/io_threads.hpp"
#include "support/test_relay.hpp"

namespace {

using namespace quillkit::nostrclient;
using namespace std::chrono_literals;
using quillfend::nostr::fetch_latest_metadata;
using quillfend::nostr::NostrClientError;
using quillkit::test_support::IoThreads;
using quillkit::test_support::RelayFaults;
using quillkit::test_support::TestRelay;

// Each test gets its own I/O threads and a fresh key `own_`. Clients live in a std::list, so the
// reference that client_of returns stays valid as more clients are added.
class FetchLatestMetadata : public ::testing::Test {
 protected:
  // Signed by `keys` at `created_at`; the content makes the id.
  static Event event(const Keys& keys, std::uint64_t created_at, const std::string& content,
                     std::uint16_t kind = 0) {
    std::array<std::uint8_t, 32> aux{};
    // The kind defaults to 0, the profile kind the fetch asks for (see the filter checked at the
    // end of this file). Tests pass 1 for an event that must be passed over.
    return EventBuilder(kind, content).sign(keys, created_at, aux);
  }

  // Adds a new client on the shared executor, signed with `own_`, and adds every given relay to
  // it, failing the test if one is refused. It then starts connecting and returns without waiting
  // for the connections.
  Client& client_of(const std::vector<TestRelay*>& relays) {
    auto& client = clients_.emplace_back(io_.executor(), own_);
    for (TestRelay* relay : relays)
      EXPECT_TRUE(client.add_relay(relay->url()));
    client.connect();
    return client;
  }

  // An error from the fetch fails the test and is turned into nullopt, so a nullopt here means
  // nothing was found. Error cases call fetch_latest_metadata directly instead.
  std::optional<Event> latest(Client& client, std::chrono::milliseconds timeout = 5s) {
    auto found = io_.run(fetch_latest_metadata(client, own_.public_key(), timeout));
    EXPECT_TRUE(found) << found.error().message();
    return found ? *found : std::nullopt;
  }

  IoThreads io_;
  Keys own_ = Keys::generate();
  std::list<Client> clients_;
};

// Across both relays, the profile at time 300 beats those at 100 and 200. The kind-1 note at 900
// and another key's profile at 999 are newer but must be ignored.
TEST_F(FetchLatestMetadata, NewestOwnProfileWhateverTheArrival) {
  TestRelay a;
  TestRelay b;
  const Keys other = Keys::generate();
  const Event newest = event(own_, 300, R"({"name":"new"})");
  for (const Event& e :
       {event(own_, 100, R"({"name":"old"})"), newest, event(own_, 900, "a note", 1)})
    a.add_event(e.to_json());
  for (const Event& e : {event(own_, 200, R"({"name":"older"})"), event(other, 999, "{}")})
    b.add_event(e.to_json());
  EXPECT_EQ(latest(client_of({&a, &b})), newest);
}

// The three events differ only in content and so in id. The expected winner is the smallest id,
// found with ranges::min because the ids are only known after signing.
TEST_F(FetchLatestMetadata, EqualTimesGoToTheSmallestId) {
  TestRelay relay;
  std::vector<Event> tied;
  for (const char* name : {"x", "y", "z"})
    tied.push_back(event(own_, 500, name));
  for (const Event& e : tied)
    relay.add_event(e.to_json());
  const auto smallest = std::ranges::min(tied, {}, &Event::id);
  EXPECT_EQ(latest(client_of({&relay})), smallest);
}

// One relay holds nothing, and the other holds a profile but never answers. In both cases the
// fetch gives nullopt rather than an error, and the 300 ms time-out bounds the wait on the silent
// relay.
TEST_F(FetchLatestMetadata, NothingFoundIsNoError) {
  TestRelay empty;
  TestRelay silent;
  silent.add_event(event(own_, 1, "{}").to_json());
  silent.set_faults(RelayFaults{.silent = true});
  EXPECT_EQ(latest(client_of({&empty})), std::nullopt);
  EXPECT_EQ(latest(client_of({&silent}), 300ms), std::nullopt);
}

TEST_F(FetchLatestMetadata, WithoutRelaysTheClientErrorPassesThrough) {
  auto& client = clients_.emplace_back(io_.executor(), own_);
  const auto found = io_.run(fetch_latest_metadata(client, own_.public_key(), 1s));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().message(), "Client error: no relays");
}

// The client's own store never fails, so one that does stands in for it. Its failure is the
// caller's error, as it came, and the relays, which hold a profile, are not asked.
TEST_F(FetchLatestMetadata, AFailingStoreEndsTheFetchWithTheDatabaseError) {
  TestRelay relay;
  relay.add_event(event(own_, 100, R"({"name":"on the relay"})").to_json());
  Client& client = client_of({&relay});
  std::vector<std::string> asked;
  // Records each filter it is given as JSON and always fails.
  const auto failing =
      [&asked](const Filter& filter) -> std::expected<std::vector<Event>, StoreError> {
    asked.push_back(filter.to_json());
    return std::unexpected(StoreError{"not supported"});
  };
  const auto found = io_.run(fetch_latest_metadata(client, own_.public_key(), 5s, failing));
  ASSERT_FALSE(found);
  EXPECT_TRUE(std::holds_alternative<NostrClientError::Database>(found.error().kind));
  EXPECT_EQ(found.error().message(), "Database error: not supported");
  // The store was asked once, for kind 0 by this key alone.
  EXPECT_EQ(asked, std::vector<std::string>{R"({"authors":[")" + own_.public_key().to_hex() +
                                            R"("],"kinds":[0]})"});
  // No REQ reached the relay, so its stored profile was never requested.
  for (const std::string& message : relay.received())
    EXPECT_FALSE(message.starts_with(R"(["REQ")")) << message;
}

}  // namespace
