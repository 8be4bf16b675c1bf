/*
 * Checks profile_to_metadata, which turns a QuillfenProfile into kind-0 metadata. The tests pin
 * which fields reach the JSON, in which key order, and how URL fields are normalised. They also
 * check that the first bad URL field is reported by name with its text as given.
 */
#include "nostr/src/events/metadata.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillfend::nostr::profile_to_metadata;
using quillfend::records::QuillfenProfile;

TEST(ProfileToMetadata, UrlsAreStoredInTheirSerialisation) {
  QuillfenProfile profile{.name = "n",
                          .display_name = "D",
                          .nip05 = " a@b ",
                          .about = "",
                          .website = "HTTPS://Example.COM:443",
                          .picture = "data:image/png;base64,AAAA",
                          .banner = "https://example.com/a b",
                          .lud06 = "lnurl",
                          .lud16 = "x@y",
                          .bot = "yes"};
  const auto metadata = profile_to_metadata(profile);
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->to_json(),
            R"({"name":"n","display_name":"D","about":"","website":"https://example.com/",)"
            R"("picture":"data:image/png;base64,AAAA","banner":"https://example.com/a%20b",)"
            R"("nip05":" a@b ","lud06":"lnurl","lud16":"x@y"})");
  EXPECT_TRUE(metadata->custom.empty());
}

// Each case has two bad URL fields, and only the first in the order website, picture, banner is
// named. The text is quoted untrimmed, hence the two spaces after "website:".
TEST(ProfileToMetadata, FirstFailingUrlFieldIsNamedWithItsText) {
  const struct {
    QuillfenProfile profile;
    std::string message;
  } cases[] = {
      {{.name = "", .website = " my site ", .banner = "nope"},
       "invalid URL for website:  my site "},
      {{.name = "", .picture = "/relative.png", .banner = "nope"},
       "invalid URL for picture: /relative.png"},
      {{.name = "", .website = "https://ok", .banner = "http://[::1"},
       "invalid URL for banner: http://[::1"},
  };
  for (const auto& c : cases) {
    const auto metadata = profile_to_metadata(c.profile);
    ASSERT_FALSE(metadata) << c.message;
    EXPECT_EQ(metadata.error().message(), c.message);
  }
}

// Only the name is set, and it is empty. It still appears as "", while the unset fields are left
// out.
TEST(ProfileToMetadata, EmptyNameAloneIsKept) {
  const auto metadata = profile_to_metadata({.name = ""});
  ASSERT_TRUE(metadata);
  EXPECT_EQ(metadata->to_json(), R"({"name":""})");
}

}  // namespace
