/*
 * Tests the listing record's reader and its two writers. The text form keeps declared member order
 * and writes every absent optional as null, while the value form sorts keys. listing_with builds a
 * minimal valid listing from kRequired plus extra members. text_or_error turns any read into one
 * comparable string, either the written text or the error's wording.
 */
#include "records/src/listing.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using namespace quillfend::records;
using quillfend::core::QuillfenCoreQuantity;
using quillfend::core::QuillfenCoreQuantityPrice;
using quillfend::core::QuillfenCoreUnit;
namespace json = quillkit::json;

// The four required members of a listing, for cases that only vary the rest.
constexpr std::string_view kRequired =
    R"("d_tag":"c","product":{"key":"k","title":"t","category":"c"},"quantities":[],"prices":[])";

// An empty extra adds no comma, so listing_with("") gives just the four required members inside
// braces.
std::string listing_with(std::string_view extra) {
  std::string out = "{";
  out += kRequired;
  if (!extra.empty()) out += ",";
  out += extra;
  out += "}";
  return out;
}

std::string text_or_error(std::string_view input) {
  const auto listing = deserialize_listing(input);
  return listing ? serialize_listing(*listing) : listing.error().to_string();
}

QuillfenCoreQuantity one_kg() {
  QuillfenCoreQuantity kg;
  kg.amount = *quillfend::core::parse_decimal("1");
  kg.unit = QuillfenCoreUnit::Kilogram;
  return kg;
}

TEST(Listing, SmallCoffeeListingAsEventContent) {
  QuillfenListing coffee;
  coffee.d_tag = "coffee-001";
  coffee.product.key = "coffee";
  coffee.product.title = "Roasted coffee";
  coffee.product.category = "coffee";
  // emplace_back returns the new quantity, and its value is set in place. Its label and count stay
  // unset and are written as null.
  coffee.quantities.emplace_back().value = one_kg();
  QuillfenCoreQuantityPrice& price = coffee.prices.emplace_back();
  price.amount.amount = *quillfend::core::parse_decimal("12");
  price.amount.currency = *quillfend::core::parse_currency_code("USD");
  price.quantity = one_kg();

  const std::string content = serialize_listing(coffee);
  EXPECT_EQ(content,
            R"({"d_tag":"coffee-001","product":{"key":"coffee","title":"Roasted coffee",)"
            R"("category":"coffee","summary":null,"process":null,"lot":null,"location":null,)"
            R"("profile":null,"year":null},"quantities":[{"value":{"amount":"1","unit":"kg"},)"
            R"("label":null,"count":null}],"prices":[{"amount":{"amount":"12","currency":"USD"},)"
            R"("quantity":{"amount":"1","unit":"kg"}}],"discounts":null,"location":null,)"
            R"("images":null})");
  // Reading the written text gives a record equal to the one built, so nothing is lost between the
  // writer and the reader.
  EXPECT_EQ(deserialize_listing(content), coffee);
  // The value form of the same record sorts every key by bytes at every depth, so discounts comes
  // before images, which comes before location.
  EXPECT_EQ(json::write(serialize_listing_value(coffee)),
            R"({"d_tag":"coffee-001","discounts":null,"images":null,"location":null,)"
            R"("prices":[{"amount":{"amount":"12","currency":"USD"},)"
            R"("quantity":{"amount":"1","unit":"kg"}}],"product":{"category":"coffee",)"
            R"("key":"coffee","location":null,"lot":null,"process":null,"profile":null,)"
            R"("summary":null,"title":"Roasted coffee","year":null},)"
            R"("quantities":[{"count":null,"label":null,"value":{"amount":"1","unit":"kg"}}]})");
}

TEST(Listing, TextFormReadsBackToTheSameText) {
  std::ifstream in(std::string(QUILLFEND_DATA_DIR) + "/bench/listing.json");
  ASSERT_TRUE(in) << "bench listing missing under " << QUILLFEND_DATA_DIR;
  std::stringstream source;
  source << in.rdbuf();

  const auto first = deserialize_listing(source.str());
  ASSERT_TRUE(first) << first.error().to_string();
  // Decimals keep the scale they were read with ("14.50") until written, so the records are
  // compared once both come from written text.
  const std::string text = serialize_listing(*first);
  const auto second = deserialize_listing(text);
  ASSERT_TRUE(second) << second.error().to_string();
  // Writing the second record reproduces the text it was read from, so the text form is stable
  // after one pass.
  EXPECT_EQ(serialize_listing(*second), text);
  EXPECT_EQ(deserialize_listing(text), *second);
  // The value forms agree even though first still holds decimals at the scale they were read with.
  EXPECT_EQ(json::write(serialize_listing_value(*second)),
            json::write(serialize_listing_value(*first)));
  // Every part record is there, so the round trip covers each writer.
  ASSERT_TRUE(first->discounts && first->location && first->images);
  EXPECT_EQ(first->discounts->size(), 4u);
}

// All three inputs read to the same record: reordered members, explicit nulls, the product as a
// nine-element array, and an unknown member "x" with nested content. Surrounding spaces are
// skipped.
TEST(Listing, ReadsTheSameWhateverTheMemberOrderOrNulls) {
  const std::string plain = text_or_error(listing_with(""));
  const char* same[] = {
      R"({"prices":[],"quantities":[],"product":{"category":"c","title":"t","key":"k"},"d_tag":"c"})",
      R"({"d_tag":"c","location":null,"product":{"key":"k","title":"t","category":"c"},)"
      R"("discounts":null,"images":null,"quantities":[],"prices":[]})",
      R"(  {"d_tag":"c","product":["k","t","c",null,null,null,null,null,null],)"
      R"("quantities":[],"prices":[],"x":{"y":[1,{"z":null}]}} )",
  };
  for (const char* input : same)
    EXPECT_EQ(text_or_error(input), plain) << input;
  EXPECT_EQ(plain, R"({"d_tag":"c","product":{"key":"k","title":"t","category":"c","summary":null,)"
                   R"("process":null,"lot":null,"location":null,"profile":null,"year":null},)"
                   R"("quantities":[],"prices":[],"discounts":null,"location":null,)"
                   R"("images":null})");
}

// A present [] stays an empty list and writes as [], while an absent list writes null.
TEST(Listing, PresentEmptyListsStayApartFromAbsentOnes) {
  const auto listing = deserialize_listing(listing_with(R"("discounts":[],"images":[])"));
  ASSERT_TRUE(listing);
  ASSERT_TRUE(listing->discounts && listing->images);
  EXPECT_TRUE(listing->discounts->empty());
  EXPECT_TRUE(text_or_error(listing_with(R"("discounts":[],"images":[])"))
                  .ends_with(R"("discounts":[],"location":null,"images":[]})"));
  // In the value form, the first 45 characters show discounts and images as [] sorted ahead of
  // location.
  EXPECT_EQ(json::write(serialize_listing_value(*listing)).substr(0, 45),
            R"({"d_tag":"c","discounts":[],"images":[],"loca)");
}

// Empty strings are kept, and the -0.0 and 1e-6 coordinates are written unchanged. 45 and 100
// become 45.0 and 100.0, "1.50" Grams becomes "1.5" g, the label inside value is ignored, and
// count keeps the u32 maximum.
TEST(Listing, FieldValues) {
  struct Case {
    std::string input;
    std::string expected;  // a fragment of the text form, or the whole error
  };
  const Case cases[] = {
      {R"({"d_tag":"","product":{"key":"","title":"","category":""},"quantities":[],"prices":[]})",
       R"({"d_tag":"","product":{"key":"","title":"","category":"",)"},
      {listing_with(R"("location":{"primary":"p","lat":-0.0,"lng":1e-6})"),
       R"("location":{"primary":"p","city":null,"region":null,"country":null,"lat":-0.0,)"
       R"("lng":1e-6,"geohash":null})"},
      {listing_with(R"("location":{"primary":"p","lat":45,"lng":100})"),
       R"("lat":45.0,"lng":100.0,)"},
      {R"({"d_tag":"c","product":{"key":"k","title":"t","category":"c"},"prices":[],)"
       R"("quantities":[{"value":{"amount":"1.50","unit":"Grams","label":null},"count":4294967295}]})",
       R"("quantities":[{"value":{"amount":"1.5","unit":"g"},"label":null,"count":4294967295}])"},
  };
  for (const Case& c : cases) {
    const std::string got = text_or_error(c.input);
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.input << "\n  gave " << got;
  }
}

// Infinity and NaN have no JSON number, so both writers put null. to_text keeps declared order,
// while to_value sorts keys.
TEST(Listing, CoordinatesThatAreNotFiniteAreWrittenAsNull) {
  QuillfenListingLocation location;
  location.primary = "p";
  location.lat = std::numeric_limits<double>::infinity();
  location.lng = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(json::to_text(location),
            R"({"primary":"p","city":null,"region":null,"country":null,"lat":null,"lng":null,)"
            R"("geohash":null})");
  EXPECT_EQ(json::write(json::to_value(location)),
            R"({"city":null,"country":null,"geohash":null,"lat":null,"lng":null,"primary":"p",)"
            R"("region":null})");
}

// Each input must fail with the exact wording. count -1 is out of u32 range, and 1e0 is refused as
// a float even though its value is 1. The six-element array is one short of the seven the record
// needs.
TEST(Listing, Faults) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {R"({"product":{"key":"k","title":"t","category":"c"},"quantities":[]})",
       "missing field `d_tag` at line 1 column 66"},
      {R"({"d_tag":"c","d_tag":"c"})", "duplicate field `d_tag` at line 1 column 20"},
      {R"({"d_tag":"c","product":{"key":"k","title":"t","category":"c"},"product":{}})",
       "duplicate field `product` at line 1 column 71"},
      {R"({"d_tag":null})", "invalid type: null, expected a string at line 1 column 13"},
      {R"({"d_tag":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {listing_with(R"("location":{"primary":"p","lat":"45"})"),
       "invalid type: string \"45\", expected f64 at line 1 column 126"},
      {listing_with(R"("location":{"primary":"p","lng":-1e400})"),
       "number out of range at line 1 column 128"},
      {R"({"d_tag":"c","quantities":{}})",
       "invalid type: map, expected a sequence at line 1 column 26"},
      {R"({"d_tag":"c","quantities":[{"value":{"amount":"1","unit":"kg"},"count":-1}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 73"},
      {R"({"d_tag":"c","quantities":[{"value":{"amount":"1","unit":"kg"},"count":1e0}]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 74"},
      {R"(["c",{"key":"k","title":"t","category":"c"},[],[],null,null])",
       "invalid length 6, expected struct QuillfenListing with 7 elements at line 1 column 60"},
      {listing_with(R"("images":[{"url":"u","size":{"w":1}}])"),
       "missing field `h` at line 1 column 125"},
      // A fault deep in one discount fails the whole listing.
      {listing_with(
           R"("discounts":[{"kind":"total","amount":{"total_min":)"
           R"({"amount":"5","currency":"usd"},"value":{"amount":"1","currency":"USD"}}}])"),
       "missing field `value` at line 1 column 212"},
  };
  for (const Case& c : cases) {
    const auto listing = deserialize_listing(c.input);
    // ASSERT stops at the first input that reads successfully, since calling error() on it has no
    // meaning.
    ASSERT_FALSE(listing) << c.input;
    EXPECT_EQ(listing.error().to_string(), c.error) << c.input;
  }
}

}  // namespace
