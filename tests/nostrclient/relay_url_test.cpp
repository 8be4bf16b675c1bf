/*
 * Checks RelayUrl::parse against tables of texts. The href is normalised: lower-case scheme and
 * host, default port dropped, and a slash added for an empty path. The written form keeps whether
 * the text ended in a slash. Each refusal gives its exact message, and equality and hashing ignore
 * that trailing slash.
 */
#include "quillkit/nostrclient/relay_url.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace quillkit::nostrclient {
namespace {

TEST(RelayUrl, WritesTheNormalisedUrlWithTheTrailingSlashOfItsText) {
  const struct {
    std::string text;
    std::string href;
    std::string written;
  } cases[] = {
      {"wss://Relay.Example.COM", "wss://relay.example.com/", "wss://relay.example.com"},
      {"wss://relay.example.com/", "wss://relay.example.com/", "wss://relay.example.com/"},
      {"wss://relay.example.com//", "wss://relay.example.com//", "wss://relay.example.com//"},
      {"wss://relay.example.com:443", "wss://relay.example.com/", "wss://relay.example.com"},
      {"ws://relay.example.com:80/", "ws://relay.example.com/", "ws://relay.example.com/"},
      {"ws://127.0.0.1:7777", "ws://127.0.0.1:7777/", "ws://127.0.0.1:7777"},
      {"wss://relay.example.com/nostr", "wss://relay.example.com/nostr",
       "wss://relay.example.com/nostr"},
      {"WSS://r.example/?a=b", "wss://r.example/?a=b", "wss://r.example/?a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = RelayUrl::parse(c.text);
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(url->href(), c.href);
    EXPECT_EQ(url->to_string(), c.written);
    EXPECT_EQ(url->trailing_slash(), c.text.ends_with('/'));
  }
}

TEST(RelayUrl, RefusesWithTheTextsCallersSee) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"wss://a.example://b", "Multiple scheme separators"},
      {"https://relay.example.com", "Unsupported scheme"},
      {"relay.example.com", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"wss://relay.example.com:99999", "invalid port number"},
      {"wss://", "empty host"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = RelayUrl::parse(c.text);
    ASSERT_FALSE(url);
    // The message is compared word for word, since it is the text callers are shown.
    EXPECT_EQ(url.error().message, c.error);
  }
}

TEST(RelayUrl, TextsOfOneRelayAreEqualWhateverTheirSlash) {
  const auto a = *RelayUrl::parse("wss://relay.example.com");
  const auto b = *RelayUrl::parse("WSS://RELAY.example.com:443/");
  const auto c = *RelayUrl::parse("wss://relay.example.com/other");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // b equals a, so the set keeps just one of them; the check accepts either written form because
  // it follows the slash of whichever entry was kept.
  const std::unordered_set<RelayUrl> set = {a, b, c};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.find(b)->to_string(),
            set.find(b)->trailing_slash() ? "wss://relay.example.com/" : "wss://relay.example.com");
}

}  // namespace
}  // namespace quillkit::nostrclient
