/*
 * Tests how the Nostr layer parses author keys, builds events with tags and adds or removes relays
 * through the client library. A key parses from 64 hex characters or from its npub form in any
 * letter case, and every form gives the same key. Each refusal's message quotes the input
 * unchanged. A list of keys fails on its first bad entry. Relay URLs that differ only in host case
 * or a trailing slash count as one relay.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "nostr/src/events/mod.hpp"
#include "nostr/src/relays.hpp"

namespace {

namespace nc = quillkit::nostrclient;
using quillfend::nostr::parse_pubkey;

// The tests rely on kHex and kNpub being the same key in two forms; pubkey_to_npub must give kNpub
// back.
constexpr std::string_view kHex =
    "3bf0c63fcb93463407af97a5e5ee64fa883d107ef9e558472c4eb9aaaefa459d";
constexpr std::string_view kNpub =
    "npub180cvv07tjdrrgpa0j7j7tmnyl2yr6yr7l8j4s3evf6u64th6gkwsyjh6w6";

TEST(AuthorKeys, BothFormsInAnyCase) {
  const auto key = parse_pubkey(kHex);
  ASSERT_TRUE(key);
  std::string upper(kHex), mixed(kHex), npub_upper(kNpub);
  for (auto& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Uppercases every second character and leaves the rest, so one key mixes both cases.
  for (std::size_t i = 0; i < mixed.size(); i += 2) {
    mixed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[i])));
  }
  for (auto& c : npub_upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The lowercase npub is listed so that form is checked too; the lowercase hex form is key
  // itself.
  for (const auto& text : {upper, mixed, std::string(kNpub), npub_upper}) {
    const auto other = parse_pubkey(text);
    ASSERT_TRUE(other) << text;
    EXPECT_EQ(*other, *key);
  }
  EXPECT_EQ(quillfend::nostr::pubkey_to_npub(*key), kNpub);
  // Any 32 bytes are a key: whether they lie on the curve is never asked here.
  EXPECT_TRUE(parse_pubkey(std::string(64, 'f')));
}

TEST(AuthorKeys, RefusalsCarryTheTextUnchanged) {
  // Inputs one character short, one too long, with a leading space, with a URI prefix, under a
  // prefix other than npub, and empty; each message must repeat the input exactly, the empty one
  // included.
  const std::string texts[] = {std::string(kHex.substr(1)),
                               std::string(kHex) + "0",
                               " " + std::string(kHex),
                               "nostr:" + std::string(kNpub),
                               "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5",
                               ""};
  for (const auto& text : texts) {
    const auto key = parse_pubkey(text);
    ASSERT_FALSE(key) << text;
    EXPECT_EQ(key.error().message(), "invalid pubkey format: " + text);
  }
  // The error names the first bad entry, "bad", not the later "worse".
  const auto list = quillfend::nostr::parse_pubkeys({std::string(kHex), "bad", "worse"});
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().input, "bad");
  // An empty list is a success with no keys.
  EXPECT_TRUE(quillfend::nostr::parse_pubkeys({})->empty());
}

TEST(EventBuilding, EmptyTagListsAreDroppedAndTheRestKept) {
  // Only tag lists with no elements are dropped; a list holding one empty string, duplicates and a
  // lone name stay, in order, and the content keeps its surrounding spaces.
  const auto builder = quillfend::nostr::build_event_with_tags(
      30402, "  content  ", {{}, {"t", "coffee"}, {}, {""}, {"t", "coffee"}, {"p"}});
  EXPECT_EQ(builder.kind(), 30402);
  EXPECT_EQ(builder.content(), "  content  ");
  const nc::Tags expected = {{"t", "coffee"}, {""}, {"t", "coffee"}, {"p"}};
  EXPECT_EQ(builder.tags(), expected);
  EXPECT_TRUE(quillfend::nostr::build_event_with_tags(1, "", {}).tags().empty());
}

TEST(RelayHelpers, LibraryRefusalsAsClientErrors) {
  boost::asio::io_context io;
  nc::Client client(io.get_executor(), nc::Keys::generate());
  // Each URL must be refused with the library's message behind the "Client error: " prefix.
  const std::pair<const char*, const char*> refusals[] = {
      {"https://relay.example.com", "Client error: Unsupported scheme"},
      {"relay.example.com", "Client error: relative URL without a base"},
      {"wss://a://b", "Client error: Multiple scheme separators"},
      {"wss://relay.example.com:99999", "Client error: invalid port number"},
  };
  for (const auto& [url, text] : refusals) {
    const auto added = quillfend::nostr::add_relay(client, url);
    ASSERT_FALSE(added) << url;
    EXPECT_EQ(added.error().message(), text);
  }
  EXPECT_EQ(quillfend::nostr::add_relay(client, "wss://Relay.Example.com"), true);
  // Differs from the relay just added only by host case and a trailing slash, so it counts as the
  // same relay: false, and the list still holds one.
  EXPECT_EQ(quillfend::nostr::add_relay(client, "wss://relay.example.com/"), false);
  EXPECT_EQ(client.relays().size(), 1u);
  // Removing a relay that was never added is an error, not a false result.
  const auto removed = quillfend::nostr::remove_relay(client, "wss://other.example.com");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().message(), "Client error: relay not found");
  EXPECT_TRUE(quillfend::nostr::remove_relay(client, "wss://relay.example.com"));
  EXPECT_TRUE(client.relays().empty());
}

}  // namespace
