/*
 * Checks that discount records read from several JSON forms write back as one canonical text, and
 * that bad input yields the reader's exact error wording. text_or_error reads the input and
 * returns either the written text or the error's text, so each case compares a single string. The
 * value form is checked separately because it orders keys differently from the text form.
 */
#include "records/src/listing_discount.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace quillfend::records;
namespace json = quillkit::json;

std::string text_or_error(std::string_view input) {
  const auto discount = deserialize_listing_discount(input);
  return discount ? serialize_listing_discount(*discount) : discount.error().to_string();
}

TEST(ListingDiscount, ContentBeforeOrAfterItsTag) {
  // All four forms describe a 2 USD discount at 5 kg. They differ in where the tag sits: before or
  // after the content, as a one-key object with the amounts as arrays, or as a two-element array.
  // Each writes kind first, "2.0" as "2", kilogram as kg and the currency upper-cased.
  const char* mass_forms[] = {
      R"({"kind": "mass", "amount": {"threshold": {"amount": "5", "unit": "kg"},)"
      R"( "value": {"amount": "2", "currency": "usd"}}})",
      R"({"amount": {"threshold": {"amount": "5", "unit": "kg"},)"
      R"( "value": {"amount": "2", "currency": "usd"}}, "kind": "mass"})",
      R"({"kind": {"mass": null}, "amount": {"value": ["2.0", "USD"],)"
      R"( "threshold": ["5", "kilogram", null]}})",
      R"(["mass", {"threshold": {"amount": "5", "unit": "kg"}, "value": {"amount": "2", "currency": "usd"}}])",
  };
  for (const char* input : mass_forms) {
    EXPECT_EQ(text_or_error(input),
              R"({"kind":"mass","amount":{"threshold":{"amount":"5","unit":"kg"},)"
              R"("value":{"amount":"2","currency":"USD"}}})")
        << input;
  }
}

// The value form sorts keys, so amount precedes kind at each level, while the text form keeps kind
// first. eur is upper-cased in both forms.
TEST(ListingDiscount, ValueFormPutsTheBodyFirst) {
  const auto subtotal = deserialize_listing_discount(
      R"({"kind":"subtotal","amount":{"threshold":{"amount":"100","currency":"eur"},)"
      R"("value":{"amount":{"amount":"1","currency":"EUR"},"kind":"money"}}})");
  ASSERT_TRUE(subtotal) << subtotal.error().to_string();
  EXPECT_EQ(json::write(serialize_listing_discount_value(*subtotal)),
            R"({"amount":{"threshold":{"amount":"100","currency":"EUR"},)"
            R"("value":{"amount":{"amount":"1","currency":"EUR"},"kind":"money"}},)"
            R"("kind":"subtotal"})");
  EXPECT_EQ(serialize_listing_discount(*subtotal),
            R"({"kind":"subtotal","amount":{"threshold":{"amount":"100","currency":"EUR"},)"
            R"("value":{"kind":"money","amount":{"amount":"1","currency":"EUR"}}}})");
}

TEST(ListingDiscount, Faults) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  // Columns mark where reading stopped. {"kind":"quantity"} ends at column 19, where amount is
  // found missing. The array form takes two elements, so a third gives trailing characters.
  const Case cases[] = {
      {R"({"kind":"quantity"})", "missing field `amount` at line 1 column 19"},
      {R"({"kind":"mass","amount":[["5","kg",null],["2","USD"]]})",
       "invalid type: sequence, expected struct variant QuillfenListingDiscount::Mass at line 1 "
       "column 25"},
      {R"({"kind":"total","amount":{"total_min":{"amount":"5","currency":"USD"},)"
       R"("value":{"amount":"5","currency":"USD"}}})",
       "missing field `value` at line 1 column 109"},
      {R"({"kind":"quantity","amount":{"threshold":{"amount":"1","unit":"each"},)"
       R"("value":{"amount":"1","currency":"USD"}}})",
       "missing field `ref_quantity` at line 1 column 110"},
      {R"({"kind":"quantity","kind":"mass"})", "duplicate field `kind` at line 1 column 25"},
      {R"(["total",{"total_min":["1","USD"],"value":["1"]},null])",
       "trailing characters at line 1 column 50"},
      {R"("total")",
       "invalid type: string \"total\", expected adjacently tagged enum QuillfenListingDiscount "
       "at line 1 column 7"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text_or_error(c.input), c.error) << c.input;
}

}  // namespace
