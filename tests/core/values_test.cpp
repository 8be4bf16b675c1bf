/*
 * Reads core value records from JSON and compares two outputs: to_text, which keeps the record's
 * field order, and the written JSON value, whose keys come out in alphabetical order in these
 * cases. Refusals carry the reader's message with the line and column it had reached.
 */
#include <gtest/gtest.h>

#include "core/src/discount_value.hpp"
#include "core/src/quantity_price.hpp"

namespace {

using namespace quillfend::core;
namespace json = quillkit::json;

// Returns the text form or the error's text, so one string comparison covers success and failure
// alike.
template <class T>
std::string text_or_error(std::string_view input) {
  auto value = json::read<T>(input);
  return value ? json::to_text(*value) : value.error().to_string();
}

// The same, but through the JSON value form, which orders keys differently from to_text.
template <class T>
std::string value_form(std::string_view input) {
  auto value = json::read<T>(input);
  return value ? json::write(json::to_value(*value)) : value.error().to_string();
}

// The money and quantity are accepted under the names price and per and are written back as amount
// and quantity, with the decimal, currency and unit normalized.
TEST(CoreValues, PriceUnderItsOtherNames) {
  EXPECT_EQ(
      text_or_error<QuillfenCoreQuantityPrice>(
          R"({"price": {"amount": "2.50", "currency": "eur"}, "per": {"amount": "1", "unit": "KG"}})"),
      R"({"amount":{"amount":"2.5","currency":"EUR"},"quantity":{"amount":"1","unit":"kg"}})");
  // amount and money name the same field, so giving both is a duplicate; column 51 is the closing
  // quote of the key "money".
  EXPECT_EQ(
      text_or_error<QuillfenCoreQuantityPrice>(
          R"({"amount": {"amount":"1","currency":"USD"}, "money": {"amount":"1","currency":"USD"}})"),
      "duplicate field `amount` at line 1 column 51");
}

// A null label reads as absent and is left out of the output, and "1.0" normalizes to "1".
TEST(CoreValues, QuantityLabelOnlyWhenPresent) {
  EXPECT_EQ(text_or_error<QuillfenCoreQuantity>(R"({"amount":"1.0","unit":"g","label":null})"),
            R"({"amount":"1","unit":"g"})");
  EXPECT_EQ(text_or_error<QuillfenCoreQuantity>(R"({"label":"bag","unit":"g","amount":"2"})"),
            R"({"amount":"2","unit":"g","label":"bag"})");
  EXPECT_EQ(value_form<QuillfenCoreQuantity>(R"({"label":"bag","unit":"g","amount":"2"})"),
            R"({"amount":"2","label":"bag","unit":"g"})");
  // The array form must hold all three fields, label included, so two elements are too few; column
  // 10 is the closing bracket.
  EXPECT_EQ(text_or_error<QuillfenCoreQuantity>(R"(["1","kg"])"),
            "invalid length 2, expected struct QuillfenCoreQuantity with 3 elements at line 1 "
            "column 10");
}

// A scalar's fault is placed where the reader stopped after that value: column 14 is the closing
// quote of "1 " and column 12 the last digit of 10.
TEST(CoreValues, ScalarFaultsArePlacedWhereTheRecordStops) {
  EXPECT_EQ(text_or_error<QuillfenCoreMoney>(R"({"amount":"1 ","currency":"usd"})"),
            "Invalid decimal: unknown character at line 1 column 14");
  EXPECT_EQ(text_or_error<QuillfenCoreMoney>(R"({"amount":"1","currency":"usdx"})"),
            "currency must be a 3-letter code at line 1 column 32");
  EXPECT_EQ(text_or_error<QuillfenCoreMoney>(R"({"amount":10,"currency":"usd"})"),
            "invalid type: integer `10`, expected a string at line 1 column 12");
  EXPECT_EQ(text_or_error<QuillfenCoreQuantity>(R"({"amount":"1","unit":"lbs"})"),
            "unknown unit string at line 1 column 27");
}

// The kind may come before or after amount, as a string or as a one-key object with a null value,
// or the whole value may be an array; each reads to the same value.
TEST(CoreValues, DiscountValueInBothOrders) {
  const char* forms[] = {R"({"amount": {"value": "10"}, "kind": "percent"})",
                         R"({"kind": "percent", "amount": {"value": "10"}})",
                         R"({"kind": {"percent": null}, "amount": {"value": "10"}})",
                         R"(["percent", ["10"]])"};
  for (const char* form : forms) {
    EXPECT_EQ(text_or_error<QuillfenCoreDiscountValue>(form),
              R"({"kind":"percent","amount":{"value":"10"}})")
        << form;
    EXPECT_EQ(value_form<QuillfenCoreDiscountValue>(form),
              R"({"amount":{"value":"10"},"kind":"percent"})")
        << form;
  }
  // Variant names are matched case-sensitively, and column 16 is the closing quote of "Money".
  EXPECT_EQ(text_or_error<QuillfenCoreDiscountValue>(R"({"kind": "Money", "amount": {}})"),
            "unknown variant `Money`, expected `money` or `percent` at line 1 column 16");
  // A missing field is reported at the closing brace: column 17 here, column 2 for the empty
  // object.
  EXPECT_EQ(text_or_error<QuillfenCoreDiscountValue>(R"({"kind": "money"})"),
            "missing field `amount` at line 1 column 17");
  EXPECT_EQ(text_or_error<QuillfenCoreDiscountValue>(R"({})"),
            "missing field `kind` at line 1 column 2");
}

}  // namespace
