/*
 * Tests the relay document decoder, which keeps seven members and drops all others. It accepts
 * either an object or a seven-entry array, and rejects the whole body on any fault. value_or_error
 * re-serialises a successful parse, so key order, nulls and list contents can be compared as text.
 */
#include "records/src/relay_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using quillfend::records::deserialize_relay_document;
using quillfend::records::serialize_relay_document;

std::string value_or_error(std::string_view body) {
  const auto document = deserialize_relay_document(body);
  return document ? quillkit::json::write(serialize_relay_document(*document))
                  : document.error().to_string();
}

// limitation, fees and icon vanish; supported_nips keeps its order and its duplicate 11, so it is
// neither sorted nor deduplicated.
TEST(RelayDocument, KeepsTheSevenAndDropsTheRest) {
  EXPECT_EQ(
      value_or_error(
          R"({"name":"r","supported_nips":[11,1,11],"limitation":{"max_message_length":16384},)"
          R"("fees":{"admission":[{"amount":1000}]},"icon":"https://r/i.png","version":"1"})"),
      R"({"contact":null,"description":null,"name":"r","pubkey":null,"software":null,)"
      R"("supported_nips":[11,1,11],"version":"1"})");
}

TEST(RelayDocument, EmptyListIsPresentAndNullIsAbsent) {
  // Leading and trailing whitespace is accepted; an empty list stays [] while an explicit null is
  // written the same as an absent member.
  EXPECT_EQ(value_or_error("\r\n {\"supported_nips\":[],\"version\":null}\n"),
            R"({"contact":null,"description":null,"name":null,"pubkey":null,"software":null,)"
            R"("supported_nips":[],"version":null})");
  // An empty object and an all-null array of exactly seven entries give the same document; the
  // six-entry array below is rejected.
  EXPECT_EQ(value_or_error("{}"), value_or_error("[null,null,null,null,null,null,null]"));
}

// Any fault discards the whole document, however much of it was well formed.
TEST(RelayDocument, BodiesThatAreNoDocument) {
  // Cases: a non-number, too large, negative, fractional or null entry in supported_nips, wrong
  // member types, a duplicate key, trailing data after the object, HTML, empty input and a bare
  // null.
  const std::string_view bodies[] = {
      R"({"name":"r","supported_nips":[1,"11"]})",
      R"({"name":"r","supported_nips":[70000]})",
      R"({"name":"r","supported_nips":[-1]})",
      R"({"name":"r","supported_nips":[1.5]})",
      R"({"name":"r","supported_nips":[null]})",
      R"({"name":"r","supported_nips":"1"})",
      R"({"name":"r","pubkey":12})",
      R"({"name":"r","version":{}})",
      R"({"name":"r","name":"s"})",
      R"({"name":"r"} {})",
      "<!DOCTYPE html><html><body>hello</body></html>",
      "",
      "null",
      "[null,null,null,null,null,null]",
      "{\"name\":\"\xff\"}",
      "{\"n\xc3\":\"r\"}",
  };
  for (const std::string_view body : bodies) {
    EXPECT_FALSE(deserialize_relay_document(body)) << body;
  }
}

}  // namespace
