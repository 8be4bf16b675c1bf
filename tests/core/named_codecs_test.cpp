// The field readers and writers by name, as the listing records' callers use them: each reads or
// writes exactly what the record codecs do for a field of that type.

#include <gtest/gtest.h>

#include <string>

#include "core/src/discount_value.hpp"
#include "core/src/unit.hpp"

namespace {

using namespace quillfend::core;
namespace json = quillkit::json;

// The text form appended after what `text` held, and the value form written out.
template <class T>
std::string both_forms(const T& v, void (*to_text)(const T&, std::string&),
                       void (*to_value)(const T&, json::Value&)) {
  std::string text = "<";
  to_text(v, text);
  json::Value value;
  to_value(v, value);
  return text + " " + json::write(value);
}

TEST(NamedCodecs, DecimalText) {
  const auto amount = deserialize_decimal_text(R"( "1.50" )");
  ASSERT_TRUE(amount) << amount.error().to_string();
  EXPECT_EQ(amount->scale(), 2u);
  EXPECT_EQ(both_forms<Decimal>(*amount, serialize_decimal_text, serialize_decimal_text),
            R"(<"1.5" "1.5")");
  EXPECT_EQ(deserialize_decimal_text("1.5").error().to_string(),
            "invalid type: floating point `1.5`, expected a string at line 1 column 3");
  // Outside a record nothing places the parser's fault.
  EXPECT_EQ(deserialize_decimal_text(R"("1.2.3")").error().to_string(),
            "Invalid decimal: two decimal points");
}

TEST(NamedCodecs, CurrencyAndUnitText) {
  const auto currency = parse_currency_code(" usd ");
  ASSERT_TRUE(currency);
  EXPECT_EQ(
      both_forms<QuillfenCoreCurrency>(*currency, serialize_currency_text, serialize_currency_text),
      R"(<"USD" "USD")");
  std::string text;
  json::Value value;
  serialize_unit_text(QuillfenCoreUnit::Liter, text);
  serialize_unit_text(QuillfenCoreUnit::Milliliter, value);
  EXPECT_EQ(text + json::write(value), R"("l""ml")");
}

TEST(NamedCodecs, DiscountValue) {
  const auto discount = deserialize_discount_value(R"(["money", ["3", "usd"]])");
  ASSERT_TRUE(discount) << discount.error().to_string();
  EXPECT_EQ(both_forms<QuillfenCoreDiscountValue>(*discount, serialize_discount_value,
                                                  serialize_discount_value),
            R"(<{"kind":"money","amount":{"amount":"3","currency":"USD"}} )"
            R"({"amount":{"amount":"3","currency":"USD"},"kind":"money"})");
  EXPECT_EQ(
      deserialize_discount_value(R"({"kind":"money","amount":["3","usd"]} x)").error().to_string(),
      "trailing characters at line 1 column 39");
  EXPECT_EQ(deserialize_discount_value("{}").error().to_string(),
            "missing field `kind` at line 1 column 2");
}

}  // namespace
