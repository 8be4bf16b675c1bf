/*
 * Checks that a profile parses from a JSON object or a ten-element array and is written back as an
 * object. The written object has alphabetically ordered keys, with every absent member written as
 * null. Malformed input must give an error whose text is compared exactly. value_or_error turns
 * both outcomes into one string, so each expectation is a single comparison.
 */
#include "records/src/profile.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using quillfend::records::deserialize_profile;
using quillfend::records::QuillfenProfile;
using quillfend::records::serialize_profile;

// Returns the rewritten JSON on success or the error text on failure, so one string comparison
// checks either outcome.
std::string value_or_error(std::string_view input) {
  const auto profile = deserialize_profile(input);
  return profile ? quillkit::json::write(serialize_profile(*profile)) : profile.error().to_string();
}

// Expected output when only name is present: keys come out in alphabetical order, each absent
// member is written as null, and name keeps its empty string.
constexpr std::string_view kOnlyEmptyName =
    R"({"about":null,"banner":null,"bot":null,"display_name":null,"lud06":null,"lud16":null,)"
    R"("name":"","nip05":null,"picture":null,"website":null})";

TEST(Profile, EveryMemberIsWrittenNullWhereAbsent) {
  EXPECT_EQ(value_or_error(R"({"name":""})"), kOnlyEmptyName);
  // In the array form members are taken by position; only the first entry is non-null, so the
  // result must match the object with just name.
  EXPECT_EQ(value_or_error(R"(["",null,null,null,null,null,null,null,null,null])"), kOnlyEmptyName);
  // Explicit nulls and an unknown member with nested content are accepted and then dropped from
  // the output.
  EXPECT_EQ(value_or_error(R"({"name":"","website":null,"lud16":null,"x":{"a":[1,{"b":[]}]}})"),
            kOnlyEmptyName);
}

TEST(Profile, AllTenFieldsInTheirArrayOrderAndBack) {
  // Each position gets a distinct value, so a swapped member would show in the struct comparison;
  // rereading the written object must then give the same struct.
  const auto profile = deserialize_profile(R"(["n","dn","nip","ab","w","p","b","l6","l16","bot"])");
  ASSERT_TRUE(profile);
  EXPECT_EQ(*profile, (QuillfenProfile{"n", "dn", "nip", "ab", "w", "p", "b", "l6", "l16", "bot"}));
  const std::string written = quillkit::json::write(serialize_profile(*profile));
  const auto reread = deserialize_profile(written);
  ASSERT_TRUE(reread);
  EXPECT_EQ(*reread, *profile);
}

// Columns point at the last character read: the closing brace for a missing field, and 18 for the
// closing quote of the second "name" key. Keys are case-sensitive, so "Name" does not count.
TEST(Profile, Faults) {
  const struct {
    std::string_view input;
    std::string_view error;
  } cases[] = {
      {R"({})", "missing field `name` at line 1 column 2"},
      {R"({"Name":"a"})", "missing field `name` at line 1 column 12"},
      {R"({"name":"a","bot":true})",
       "invalid type: boolean `true`, expected a string at line 1 "
       "column 22"},
      {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
      {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 18"},
      {R"(["a"])",
       "invalid length 1, expected struct QuillfenProfile with 10 elements at line 1 column 5"},
      {R"("a")", "invalid type: string \"a\", expected struct QuillfenProfile at line 1 column 3"},
      {"null", "invalid type: null, expected struct QuillfenProfile at line 1 column 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_or_error(c.input), c.error) << c.input;
  }
}

// bot stays text even when it reads like a boolean, and website is not checked as a URL.
TEST(Profile, BotIsTextAndUrlsAreNotChecked) {
  const auto profile = deserialize_profile(R"({"name":"a","bot":"true","website":"my site"})");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->bot, "true");
  EXPECT_EQ(profile->website, "my site");
}

}  // namespace
