/*
 * These tests cover quillkit::url::parse and the accessors of the Url it returns. Parameterised
 * tables pin the exact error message for each refused input and the serialised href for each
 * accepted one, and each href is parsed again to check that it stays the same. Further tests read
 * single parts and host kinds, resolve relative inputs against a base, check how invalid UTF-8 and
 * NUL bytes are treated, and exercise set_scheme's accepted and refused switches, where a refused
 * switch must leave the href unchanged.
 */
#include "quillkit/url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace quillkit::url {
namespace {

// One refused input and the exact message that parse must report for it.
struct ErrorCase {
  std::string_view input;
  std::string_view message;
};

class ErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorText, NamesTheFailure) {
  const auto url = parse(GetParam().input);
  // The streamed href is only evaluated when the assertion fails, that is, when parse unexpectedly
  // succeeded. The failure then shows what it produced.
  ASSERT_FALSE(url) << url->href();
  EXPECT_EQ(url.error().message(), GetParam().message);
}

// Input groups: text without a scheme, including the empty and scheme-relative ones, needs a base.
// Hosts that end up empty after the scheme, the port or the credentials are refused. Ports above
// 65535, overflowing ports and ports with non-digits are refused. A host whose last label is
// numeric, such as relay.0x, is parsed as IPv4 and refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ErrorText,
    ::testing::Values(
        ErrorCase{"relay.example.com", "relative URL without a base"},
        ErrorCase{"", "relative URL without a base"},
        ErrorCase{"my web site", "relative URL without a base"},
        ErrorCase{"//relay.example.com", "relative URL without a base"},
        ErrorCase{"wss://", "empty host"}, ErrorCase{"wss://:443/", "empty host"},
        ErrorCase{"wss://user@/", "empty host"}, ErrorCase{"https://%C2%AD/", "empty host"},
        ErrorCase{"wss://relay.example.com:65536", "invalid port number"},
        ErrorCase{"wss://relay.example.com:99999999999999999999", "invalid port number"},
        ErrorCase{"wss://relay.example.com:44x", "invalid port number"},
        ErrorCase{"wss://1.2.3.256", "invalid IPv4 address"},
        ErrorCase{"wss://relay.0x", "invalid IPv4 address"},
        ErrorCase{"wss://1.2.3.4.5", "invalid IPv4 address"},
        ErrorCase{"wss://[::1", "invalid IPv6 address"},
        ErrorCase{"wss://[1:2:3:4:5:6:7:8:9]", "invalid IPv6 address"},
        ErrorCase{"wss://[::1.2.3.04]", "invalid IPv6 address"},
        ErrorCase{"wss://relay<1>.example", "invalid domain character"},
        ErrorCase{"wss://relay%25.example", "invalid domain character"},
        ErrorCase{"sc://a^b/", "invalid domain character"},
        ErrorCase{"wss://\xE2\x98\x83\xE2\x80\x8D.example", "invalid international domain name"},
        ErrorCase{"wss://a\xEF\xBF\xBD"
                  "b/",
                  "invalid international domain name"}));

// A mailto: base has an opaque path, so a relative path cannot be resolved against it. An input
// made of only a fragment still is.
TEST(ErrorText, CannotBeABaseBase) {
  const auto base = parse("mailto:a@example.com");
  ASSERT_TRUE(base);
  const auto url = parse("relative", *base);
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().message(), "relative URL with a cannot-be-a-base base");
  // A fragment alone still applies to such a base.
  EXPECT_EQ(parse("#top", *base)->href(), "mailto:a@example.com#top");
}

struct HrefCase {
  std::string_view input;
  std::string_view href;
};

class Serialisation : public ::testing::TestWithParam<HrefCase> {};

// The second parse checks that serialisation is stable: parsing an href again must give the same
// href.
TEST_P(Serialisation, GivesTheNormalisedText) {
  const auto url = parse(GetParam().input);
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(url->href(), GetParam().href);
  const auto again = parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, Serialisation,
    ::testing::Values(HrefCase{"wss://Relay.Example.COM", "wss://relay.example.com/"},
                      HrefCase{"wss://h:443/", "wss://h/"}, HrefCase{"ws://h:80", "ws://h/"},
                      HrefCase{"ws://h:8080/x?q", "ws://h:8080/x?q"},
                      HrefCase{"WSS://relay.example.com/a/../b/./c", "wss://relay.example.com/b/c"},
                      HrefCase{"  wss://relay.example.com/\t\n ", "wss://relay.example.com/"},
                      HrefCase{"wss:relay.example.com", "wss://relay.example.com/"},
                      HrefCase{"https://example.com/a b", "https://example.com/a%20b"},
                      HrefCase{"https://Bücher.example/", "https://xn--bcher-kva.example/"},
                      HrefCase{"https://faß.example/", "https://xn--fa-hia.example/"},
                      HrefCase{"http://0x7f.1/", "http://127.0.0.1/"},
                      HrefCase{"http://[0:0:0:0:0:ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
                      HrefCase{"data:image/png;base64,iVBORw0KGgo=",
                               "data:image/png;base64,iVBORw0KGgo="},
                      HrefCase{"data:text/plain,a b#c d", "data:text/plain,a b#c%20d"},
                      HrefCase{"mailto:a@example.com", "mailto:a@example.com"},
                      HrefCase{"file:///C:/data/x.txt", "file:///C:/data/x.txt"},
                      HrefCase{"non-special://h//p", "non-special://h//p"},
                      HrefCase{"web+demo:/.//not-a-host/", "web+demo:/.//not-a-host/"}));

// The host comes back lowercased and the non-default port is kept. Query and fragment are returned
// without their "?" and "#".
TEST(Parts, OfARelayUrl) {
  const auto url = parse("wss://user:pw@Relay.Example.com:4848/nostr?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "wss");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "user");
  EXPECT_EQ(url->password(), "pw");
  EXPECT_EQ(url->host(), "relay.example.com");
  EXPECT_EQ(url->host_kind(), HostKind::Domain);
  EXPECT_EQ(url->port(), 4848);
  EXPECT_EQ(url->port_or_default(), 4848);
  EXPECT_EQ(url->path(), "/nostr");
  EXPECT_EQ(url->query(), "x=1");
  EXPECT_EQ(url->fragment(), "frag");
}

// A special URL with an empty path gets "/". A scheme with no known default port, such as foo,
// gives nullopt even from port_or_default().
TEST(Parts, DefaultPortIsNotShown) {
  const auto url = parse("wss://relay.example.com:443");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->port_or_default(), 443);
  EXPECT_EQ(url->path(), "/");
  EXPECT_EQ(url->query(), std::nullopt);
  EXPECT_EQ(url->fragment(), std::nullopt);
  EXPECT_EQ(parse("foo://h")->port_or_default(), std::nullopt);
}

// An empty query or fragment is "" rather than nullopt and stays in the href, unlike the absent
// ones in the test above.
TEST(Parts, EmptyQueryAndFragmentAreKept) {
  const auto url = parse("wss://h/?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "wss://h/?#");
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->fragment(), "");
}

TEST(Parts, HostKinds) {
  struct Case {
    std::string_view input;
    HostKind kind;
    std::string_view host;
  };
  // 127.1 expands because its last part fills three bytes. The IPv6 host keeps its brackets but
  // not its port. The opaque host keeps %41 undecoded. In a file URL, both an empty host and
  // localhost give Empty. has_host() is true for every kind except None.
  for (const Case& c :
       {Case{"wss://relay.example.com", HostKind::Domain, "relay.example.com"},
        Case{"wss://127.1", HostKind::Ipv4, "127.0.0.1"},
        Case{"wss://[2001:DB8::1]:7000", HostKind::Ipv6, "[2001:db8::1]"},
        Case{"sc://Opaque%41", HostKind::Opaque, "Opaque%41"},
        Case{"file:///etc", HostKind::Empty, ""}, Case{"file://localhost/etc", HostKind::Empty, ""},
        Case{"mailto:a@b", HostKind::None, ""}, Case{"sc:/path", HostKind::None, ""}}) {
    const auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->host_kind(), c.kind) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->has_host(), c.kind != HostKind::None) << c.input;
  }
}

// With an opaque path, everything between the scheme and "?" is the path.
TEST(Parts, OpaquePath) {
  const auto url = parse("mailto:a@example.com?subject=hi");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->has_opaque_path());
  EXPECT_EQ(url->path(), "a@example.com");
  EXPECT_EQ(url->query(), "subject=hi");
}

TEST(Relative, ResolvesAgainstTheBase) {
  const auto base = parse("wss://relay.example.com/a/b?q#f");
  ASSERT_TRUE(base);
  struct Case {
    std::string_view input;
    std::string_view href;
  };
  // "c" replaces the last segment b, and "../c" climbs above a. "//other.example/x" keeps only the
  // scheme. "?p" keeps the path and drops the fragment, and "#g" also keeps the query. The empty
  // input gives the base without its fragment, and an absolute input ignores the base.
  for (const Case& c :
       {Case{"c", "wss://relay.example.com/a/c"}, Case{"../c", "wss://relay.example.com/c"},
        Case{"/c", "wss://relay.example.com/c"}, Case{"//other.example/x", "wss://other.example/x"},
        Case{"?p", "wss://relay.example.com/a/b?p"}, Case{"#g", "wss://relay.example.com/a/b?q#g"},
        Case{"", "wss://relay.example.com/a/b?q"}, Case{"https://x/", "https://x/"}}) {
    const auto url = parse(c.input, *base);
    ASSERT_TRUE(url) << c.input;
    EXPECT_EQ(url->href(), c.href) << c.input;
  }
}

TEST(InvalidUtf8, IsReadAsReplacementCharacters) {
  // A lone continuation byte, a truncated sequence and an encoded surrogate.
  const auto url = parse("https://example.com/\x80?\xE2\x82#\xED\xA0\x80");
  ASSERT_TRUE(url);
  // Each invalid piece becomes one replacement character, written %EF%BF%BD. The truncated query
  // sequence yields one, while the three fragment bytes yield three.
  EXPECT_EQ(url->href(), "https://example.com/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD%EF%BF%BD%EF%BF%BD");
}

TEST(InvalidUtf8, NulBytesAreEncodedOrRefused) {
  using namespace std::string_view_literals;
  // A NUL in an opaque path is percent-encoded, but in a host it is refused. It is also refused
  // when UTF-8 bytes come before it in the host.
  EXPECT_EQ(parse("sc:a\0b"sv)->href(), "sc:a%00b");
  EXPECT_EQ(parse("https://a\0b/"sv).error().message(), "invalid domain character");
  EXPECT_EQ(parse("https://\xC3\xBC\0/"sv).error().message(), "invalid domain character");
}

TEST(SetScheme, BetweenWebSocketAndHttp) {
  struct Case {
    std::string_view relay;
    std::string_view scheme;
    std::string_view href;
  };
  for (const Case& c :
       {Case{"wss://relay.example.com", "https", "https://relay.example.com/"},
        Case{"ws://relay.example.com:7447/x?y", "http", "http://relay.example.com:7447/x?y"},
        Case{"ws://h:443/", "wss", "wss://h/"}, Case{"wss://h:80/", "ws", "ws://h/"}}) {
    auto url = parse(c.relay);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->set_scheme(c.scheme));
    EXPECT_EQ(url->href(), c.href);
  }
}

TEST(SetScheme, RefusedChangesLeaveTheUrl) {
  // Refused switches: between special and non-special schemes, to file when credentials or a port
  // are present, and from file to http. Empty, digit-led and space-containing schemes are also
  // refused. Each refusal returns false and leaves the href as it was.
  for (auto [href, scheme] :
       {std::pair{"wss://h/", "foo"}, std::pair{"foo://h/", "wss"}, std::pair{"wss://u@h/", "file"},
        std::pair{"wss://h:1/", "file"}, std::pair{"file:///x", "http"}, std::pair{"wss://h/", ""},
        std::pair{"wss://h/", "1ws"}, std::pair{"wss://h/", "w s"}}) {
    auto url = parse(href);
    ASSERT_TRUE(url);
    const std::string before = url->href();
    EXPECT_FALSE(url->set_scheme(scheme)) << href << " " << scheme;
    EXPECT_EQ(url->href(), before);
  }
}

}  // namespace
}  // namespace quillkit::url
