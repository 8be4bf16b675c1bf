/*
 * Tests the record layer, in which small structs declare their JSON shape and read<T> turns text
 * into them or into an error carrying a line and column. Each shape is built from field entries
 * with modifiers such as alternate keys, omitting an absent optional, defaults and keeping
 * undeclared members, or as an adjacently tagged choice between variant bodies. The outcome helper
 * reduces every read to one string, the error text or the record's text form followed by its
 * rewritten JSON value, so each table row states the full expected behaviour. The cases cover map
 * and array input forms, number widths, tag spellings, content held before its tag, the separate
 * parts of type and value faults, raw member slices and the nesting limit.
 */
#include "quillkit/json/record.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillkit::json {
namespace {

// A three-letter code, upper-cased when read: a scalar carried as a string.
struct Code {
  std::string text;
};
// Accepts exactly three ASCII letters and upper-cases them: "usd" becomes "USD", while "us" and
// "dollars" both fail. The casts to unsigned char keep isalpha and toupper defined for bytes above
// 0x7f.
std::expected<Code, std::string> parse_code(std::string_view text) {
  if (text.size() != 3) return std::unexpected("code must have 3 letters");
  std::string upper(text);
  for (char& c : upper) {
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) {
      return std::unexpected("code must have 3 letters");
    }
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return Code{upper};
}
// Supplies the text that a Code is written as; it is the upper-cased form stored by parse_code.
const std::string& code_text(const Code& code) {
  return code.text;
}

}  // namespace

template <>
struct Codec<Code> : TextCodec<Code, parse_code, code_text> {};

namespace {

// Both fields are required; the tests show that the array form takes them in declaration order, so
// ["1","eur"] reads as amount "1" and currency "EUR".
struct Money {
  std::string amount;
  Code currency;
  static constexpr auto json_shape() {
    return record("TestMoney", field("amount", &Money::amount),
                  field("currency", &Money::currency));
  }
};

struct Share {
  std::string value;
  static constexpr auto json_shape() { return record("TestShare", field("value", &Share::value)); }
};

// Because label omits itself when absent, a null label reads as absent and is left out when
// written; the array form still needs all three elements, so ["1","kg"] fails.
struct Amount {
  std::string amount;
  std::string unit;
  std::optional<std::string> label;
  static constexpr auto json_shape() {
    return record("TestAmount", field("amount", &Amount::amount), field("unit", &Amount::unit),
                  field("label", &Amount::label).omit_when_absent());
  }
};

// also() adds alternate keys: "price" and "money" both fill amount, and "per" fills quantity. An
// alias together with its main key counts as a duplicate, and a spelling that differs only in
// case, such as "Price", is not an alias.
struct Price {
  Money amount;
  Amount quantity;
  static constexpr auto json_shape() {
    return record("TestPrice", field("amount", &Price::amount).also("price").also("money"),
                  field("quantity", &Price::quantity).also("per"));
  }
};

// A tagged choice whose tag sits under "kind" and whose body sits under "amount"; the names
// "money" and "share" match the alternatives in order, so "money" selects Money. Tag names are
// case-sensitive.
struct Value2 {
  std::variant<Money, Share> value;
  static constexpr auto json_shape() {
    return tagged("TestValue", "kind", "amount", &Value2::value, "money", "share");
  }
};

// The struct_variant name is the one shown in type errors, as in "expected struct variant
// TestDiscount::Mass".
struct MassBody {
  Amount threshold;
  Value2 value;
  static constexpr auto json_shape() {
    return struct_variant("TestDiscount::Mass", field("threshold", &MassBody::threshold),
                          field("value", &MassBody::value));
  }
};

struct TotalBody {
  Money total_min;
  static constexpr auto json_shape() {
    return struct_variant("TestDiscount::Total", field("total_min", &TotalBody::total_min));
  }
};

// With three names, the unknown-variant error lists them as "one of `mass`, `total`, `share`",
// while Value2's two names read "`money` or `share`".
struct Discount {
  std::variant<MassBody, TotalBody, Share> value;
  static constexpr auto json_shape() {
    return tagged("TestDiscount", "kind", "amount", &Discount::value, "mass", "total", "share");
  }
};

// Integer fields are range-checked by their exact width. Only the or_default fields may be left
// off the end of the array form: [1,2,null,-0.0] reads with flag false and tags null, but
// [1,2,null] fails because lat has no default. limit and lat are not omitted, so an absent one is
// written as null.
struct Sizes {
  std::uint32_t w = 0;
  std::uint16_t nip = 0;
  std::optional<std::uint64_t> limit;
  std::optional<double> lat;
  bool flag = false;
  std::optional<std::vector<std::vector<std::string>>> tags;
  static constexpr auto json_shape() {
    return record("TestSizes", field("w", &Sizes::w), field("nip", &Sizes::nip),
                  field("limit", &Sizes::limit), field("lat", &Sizes::lat),
                  field("flag", &Sizes::flag).or_default(),
                  field("tags", &Sizes::tags).or_default());
  }
};

// Described from outside, as a type of another library would be.
struct Profile {
  // The declared members are optional and omitted when absent, so a null name vanishes from the
  // output.
  std::optional<std::string> name;
  std::optional<std::string> about;
  Object others;
};

}  // namespace

// Specializes Shape from outside the struct rather than through a json_shape member. keep_others
// stores every undeclared member in others; in the test a repeated undeclared key "b" keeps its
// last value, 2, without a duplicate error, while a repeated declared key such as "name" still
// fails.
template <>
struct Shape<Profile> {
  static constexpr auto get() {
    return record("TestProfile", field("name", &Profile::name).omit_when_absent(),
                  field("about", &Profile::about).omit_when_absent())
        .keep_others(&Profile::others);
  }
};

namespace {

// Joins the record's text form, whose keys follow declaration order, with its written JSON value,
// whose keys come out sorted; for Amount the first part is
// {"amount":"1","unit":"kg","label":"bag"} and the second is
// {"amount":"1","label":"bag","unit":"kg"}.
template <class T>
std::string outcome(std::string_view input) {
  const auto read_back = read<T>(input);
  if (!read_back) return read_back.error().to_string();
  return to_text(*read_back) + " " + write(to_value(*read_back));
}

struct Case {
  std::string_view input;
  std::string_view expected;
};

TEST(JsonRecord, MapAndArrayForms) {
  // Unknown keys are skipped whatever they hold, including "Amount", which differs only in case,
  // and an unpaired surrogate escape inside a skipped string. Columns point at the last character
  // read: in the duplicate-amount row the second "amount" key spans columns 15 to 22, so the error
  // reports column 22.
  const Case cases[] = {
      {R"({"currency":"usd","amount":"1"})",
       R"({"amount":"1","currency":"USD"} {"amount":"1","currency":"USD"})"},
      {R"( ["1","eur"] )", R"({"amount":"1","currency":"EUR"} {"amount":"1","currency":"EUR"})"},
      {R"({"x":{"a":[1,{"b":null}],"c":"}"},"amount":"1","Amount":2,"currency":"usd","y":[[],{}]})",
       R"({"amount":"1","currency":"USD"} {"amount":"1","currency":"USD"})"},
      {R"({"x":"\ud800","amount":"1","currency":"usd"})",
       R"({"amount":"1","currency":"USD"} {"amount":"1","currency":"USD"})"},
      {"{}", "missing field `amount` at line 1 column 2"},
      {"{\"amount\":\"1\"\n}", "missing field `currency` at line 2 column 1"},
      {"[]", "invalid length 0, expected struct TestMoney with 2 elements at line 1 column 2"},
      {"[\"1\" ]",
       "invalid length 1, expected struct TestMoney with 2 elements at line 1 column 6"},
      {R"(["1","usd","x"])", "trailing characters at line 1 column 12"},
      {R"(["1","usd" , ])", "trailing comma at line 1 column 14"},
      {R"({"amount":"1","amount":"2","currency":"usd"})",
       "duplicate field `amount` at line 1 column 22"},
      {"null", "invalid type: null, expected struct TestMoney at line 1 column 4"},
      {" false", "invalid type: boolean `false`, expected struct TestMoney at line 1 column 6"},
      {"-1.5e0",
       "invalid type: floating point `-1.5`, expected struct TestMoney at line 1 column 6"},
      {R"("\u0001\t\"\\")",
       R"(invalid type: string "\u{1}\t\"\\", expected struct TestMoney at line 1 column 14)"},
      {R"({"amount":5})", "invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"amount":[]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"amount":"1","currency":"dollars"})", "code must have 3 letters at line 1 column 35"},
      {"{\"currency\":\"us\" \n ,\"amount\":\"1\"}", "code must have 3 letters at line 2 column 1"},
      {R"(["1","us", "x"])", "code must have 3 letters at line 1 column 11"},
      {R"({"x":[1,2,],"amount":"1"})", "expected value at line 1 column 11"},
      {R"({"x":{"a":1,},"amount":"1"})", "key must be a string at line 1 column 13"},
      {R"({"x":tru,"amount":"1"})", "expected ident at line 1 column 9"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"amount":"1",)", "EOF while parsing a value at line 1 column 14"},
      {R"({"amount":"1","currency":"usd"} {})", "trailing characters at line 1 column 33"},
  };
  // Each mismatch prints its input so the failing row can be found.
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Money>(c.input), c.expected) << c.input;
}

TEST(JsonRecord, OptionalFieldsExtraKeysAndNesting) {
  // A null label and an absent label read the same, yet the array form counts label as a required
  // position.
  const Case amount_cases[] = {
      {R"({"amount":"1","unit":"kg"})", R"({"amount":"1","unit":"kg"} {"amount":"1","unit":"kg"})"},
      {R"({"label":null,"amount":"1","unit":"kg"})",
       R"({"amount":"1","unit":"kg"} {"amount":"1","unit":"kg"})"},
      {R"(["1","kg","bag"])",
       R"({"amount":"1","unit":"kg","label":"bag"} {"amount":"1","label":"bag","unit":"kg"})"},
      {R"(["1","kg",null])", R"({"amount":"1","unit":"kg"} {"amount":"1","unit":"kg"})"},
      {R"(["1","kg"])",
       "invalid length 2, expected struct TestAmount with 3 elements at line 1 "
       "column 10"},
      {R"({"label":7})", "invalid type: integer `7`, expected a string at line 1 column 10"},
  };
  for (const auto& c : amount_cases)
    EXPECT_EQ(outcome<Amount>(c.input), c.expected) << c.input;

  // The missing-amount row reports column 47, the closing brace, because a missing field is only
  // known once the whole object has been read.
  const Case price_cases[] = {
      {R"({"price":{"amount":"2","currency":"eur"},"per":["1","g",null]})",
       R"({"amount":{"amount":"2","currency":"EUR"},"quantity":{"amount":"1","unit":"g"}} )"
       R"({"amount":{"amount":"2","currency":"EUR"},"quantity":{"amount":"1","unit":"g"}})"},
      {R"({"amount":["1","usd"],"money":["1","usd"]})",
       "duplicate field `amount` at line 1 column 29"},
      {R"({"per":["1","g",null],"quantity":["1","g",null]})",
       "duplicate field `quantity` at line 1 column 32"},
      {R"({"Price":["1","usd"],"quantity":["1","g",null]})",
       "missing field `amount` at line 1 column 47"},
      {R"([["1","usd"]])",
       "invalid length 1, expected struct TestPrice with 2 elements at line 1 "
       "column 13"},
      {R"({"amount":{"amount":"1","currency":"usd"},"quantity":{"amount":"1","unit":null}})",
       "invalid type: null, expected a string at line 1 column 78"},
  };
  for (const auto& c : price_cases)
    EXPECT_EQ(outcome<Price>(c.input), c.expected) << c.input;
}

TEST(JsonRecord, NumbersBooleansListsAndDefaults) {
  // The bounds are exact: 4294967295 fits u32 and 4294967296 is an invalid value, while -0 and 1e2
  // count as floating point and so are type errors for integers. An integral double is written
  // with ".0", as 45 becomes 45.0, and 1e400 fails while the number is being read, before any
  // field is checked.
  const Case cases[] = {
      {R"({"w":4294967295,"nip":65535,"limit":18446744073709551615,"lat":45,"flag":true,)"
       R"("tags":[["t","x"],[]]})",
       R"({"w":4294967295,"nip":65535,"limit":18446744073709551615,"lat":45.0,"flag":true,)"
       R"("tags":[["t","x"],[]]} {"flag":true,"lat":45.0,"limit":18446744073709551615,)"
       R"("nip":65535,"tags":[["t","x"],[]],"w":4294967295})"},
      {"[1,2,null,-0.0]", R"({"w":1,"nip":2,"limit":null,"lat":-0.0,"flag":false,"tags":null} )"
                          R"({"flag":false,"lat":-0.0,"limit":null,"nip":2,"tags":null,"w":1})"},
      {"[1,2,null]",
       "invalid length 3, expected struct TestSizes with 6 elements at line 1 "
       "column 10"},
      {R"({"w":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 15"},
      {R"({"w":-5})", "invalid value: integer `-5`, expected u32 at line 1 column 7"},
      {R"({"w":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 7"},
      {R"({"w":1e2})", "invalid type: floating point `100.0`, expected u32 at line 1 column 8"},
      {R"({"w":"3"})", "invalid type: string \"3\", expected u32 at line 1 column 8"},
      {R"({"nip":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 12"},
      {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u64 at line 1 column 12"},
      {R"({"lat":true})", "invalid type: boolean `true`, expected f64 at line 1 column 11"},
      {R"({"lat":1e400})", "number out of range at line 1 column 12"},
      {R"({"flag":"true"})",
       "invalid type: string \"true\", expected a boolean at line 1 column 14"},
      {R"({"tags":"x"})", "invalid type: string \"x\", expected a sequence at line 1 column 11"},
      {R"({"tags":[["t",1]]})", "invalid type: integer `1`, expected a string at line 1 column 15"},
      {R"({"tags":[[],]})", "trailing comma at line 1 column 13"},
      {R"({"w":1})", "missing field `nip` at line 1 column 7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Sizes>(c.input), c.expected) << c.input;
}

TEST(JsonRecord, TaggedEnumerations) {
  // The tag may be a string or a one-key map whose value is null, such as {"money":null}; a
  // non-null value gives "expected unit", and a second key is refused. Members may come in any
  // order and unknown keys are skipped. The array form is ["money", body], and a bare number is
  // not a tag there.
  const Case cases[] = {
      {R"({"amount":{"value":"10"},"kind":"share"})",
       R"({"kind":"share","amount":{"value":"10"}} {"amount":{"value":"10"},"kind":"share"})"},
      {R"(["money", ["3", "usd"]])",
       R"({"kind":"money","amount":{"amount":"3","currency":"USD"}} )"
       R"({"amount":{"amount":"3","currency":"USD"},"kind":"money"})"},
      {R"({"note":{"a":[1]},"kind":{ "money" : null } ,"x":1,"amount":["3","usd"],"y":2})",
       R"({"kind":"money","amount":{"amount":"3","currency":"USD"}} )"
       R"({"amount":{"amount":"3","currency":"USD"},"kind":"money"})"},
      {R"({"kind": "Money", "amount": {}})",
       "unknown variant `Money`, expected `money` or `share` at line 1 column 16"},
      {R"({"kind":null,"amount":{}})", "expected value at line 1 column 9"},
      {R"({"kind":{"money":{}},"amount":{}})",
       "invalid type: map, expected unit at line 1 column 17"},
      {R"({"kind":{"money":null,"share":null},"amount":{}})", "expected value at line 1 column 21"},
      {R"({"kind":"money"})", "missing field `amount` at line 1 column 16"},
      {"{}", "missing field `kind` at line 1 column 2"},
      {R"({"amount":{}})", "missing field `kind` at line 1 column 13"},
      {R"({"kind":"money","kind":"money"})", "duplicate field `kind` at line 1 column 22"},
      {R"({"amount":{},"amount":{}})", "duplicate field `amount` at line 1 column 21"},
      {R"({"kind":"money","amount":["1","usd"],"kind":"money"})",
       "duplicate field `kind` at line 1 column 43"},
      {R"({"amount":["1","usd"],"kind":"money","amount":1})",
       "duplicate field `amount` at line 1 column 45"},
      {R"({"kind":"share","amount":"junk"})",
       "invalid type: string \"junk\", expected struct TestShare at line 1 column 31"},
      {R"({"amount":"junk","kind":"cash"})",
       "unknown variant `cash`, expected `money` or `share` at line 1 column 30"},
      // Held content reports its faults where the reader leaves the tagged object.
      {R"({"amount":{"value":5},"kind":"share" , "z":[1]})",
       "invalid type: integer `5`, expected a string at line 1 column 37"},
      {R"({"amount":["1","us"],"kind":"money"})", "code must have 3 letters at line 1 column 36"},
      {R"({"amount":["3","4"],"kind":"share"})",
       "invalid length 2, expected 1 element in sequence at line 1 column 35"},
      {R"({"amount":[1,],"kind":"share"})", "trailing comma at line 1 column 14"},
      // Held content is parsed JSON: its numbers are converted when it is held.
      {R"({"amount":{"x":1e400},"kind":"share"})", "number out of range at line 1 column 20"},
      {R"(["money"])",
       "invalid length 1, expected adjacently tagged enum TestValue at line 1 "
       "column 9"},
      {R"(["money",["1","usd"],1])", "trailing characters at line 1 column 22"},
      {R"([null,{}])", "invalid type: null, expected variant identifier at line 1 column 5"},
      {R"([1,{}])", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {"0",
       "invalid type: integer `0`, expected adjacently tagged enum TestValue at line 1 "
       "column 1"},
  };
  // Each row goes through the same outcome helper as the other tables.
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Value2>(c.input), c.expected) << c.input;
}

// A caller that must not repeat a found string (it may be a secret) reads the parts instead of
// the text; held content hands its parts up with its text.
TEST(JsonRecord, TypeAndValueFaultsCarryTheirPartsApartFromTheText) {
  using quillkit::json::Mismatch;
  // Fields compared one by one with the mismatch parts of the error, apart from its text.
  struct Expect {
    std::string_view input;
    Mismatch::Fault fault;
    Mismatch::Found found_kind;
    std::string_view found;
    std::string_view expecting;
  };
  // The first two rows hold the same fault with the body after and before the tag; both must
  // report the same parts.
  const Expect cases[] = {
      {R"({"kind":"share","amount":"junk"})", Mismatch::Fault::Type, Mismatch::Found::String,
       R"(string "junk")", "struct TestShare"},
      {R"({"amount":"junk","kind":"share"})", Mismatch::Fault::Type, Mismatch::Found::String,
       R"(string "junk")", "struct TestShare"},
      {R"({"amount":{"value":5},"kind":"share"})", Mismatch::Fault::Type, Mismatch::Found::Other,
       "integer `5`", "a string"},
  };
  for (const auto& c : cases) {
    const auto read = quillkit::json::read<Value2>(c.input);
    ASSERT_FALSE(read.has_value()) << c.input;
    const auto& m = read.error().mismatch;
    ASSERT_TRUE(m.has_value()) << c.input;
    EXPECT_EQ(m->fault, c.fault) << c.input;
    EXPECT_EQ(m->found_kind, c.found_kind) << c.input;
    EXPECT_EQ(m->found, c.found) << c.input;
    EXPECT_EQ(m->expecting, c.expecting) << c.input;
  }
  // A missing field carries no mismatch; only type and value faults fill it.
  EXPECT_FALSE(quillkit::json::read<Value2>("{}").error().mismatch.has_value());
  // The nested index -1 is a value fault, and its expecting part names the range of Value2's two
  // alternatives.
  const auto value = quillkit::json::read<Discount>(
      R"({"amount":{"threshold":["5","kg",null],"value":[-1,{}]},"kind":"mass"})");
  ASSERT_FALSE(value.has_value());
  ASSERT_TRUE(value.error().mismatch.has_value());
  EXPECT_EQ(value.error().mismatch->fault, Mismatch::Fault::Value);
  EXPECT_EQ(value.error().mismatch->expecting, "variant index 0 <= i < 2");
}

TEST(JsonRecord, HeldContentReadsNestedTagsByItsOwnRules) {
  // Inside held content the inner Value2 follows other rules: [1,{"value":"3"}] selects share by
  // index, whereas at the top level [1,{}] is refused as "expected variant identifier", and a
  // numeric tag now expects "string or map". Faults are reported where the outer object ends; in
  // the -1 row that is the final brace, at column 70.
  const Case cases[] = {
      {R"({"amount":{"threshold":["5","kg",null],"value":[1,{"value":"3"}]},"kind":"mass"})",
       R"({"kind":"mass","amount":{"threshold":{"amount":"5","unit":"kg"},)"
       R"("value":{"kind":"share","amount":{"value":"3"}}}} )"
       R"({"amount":{"threshold":{"amount":"5","unit":"kg"},)"
       R"("value":{"amount":{"value":"3"},"kind":"share"}},"kind":"mass"})"},
      {R"({"amount":{"threshold":["5","kg",null],"value":{"kind":5,"amount":{}}},"kind":"mass"})",
       "invalid type: integer `5`, expected string or map at line 1 column 85"},
      {R"({"amount":{"threshold":["5","kg",null],"value":{"kind":{"money":null,"share":null},)"
       R"("amount":{}}},"kind":"mass"})",
       "invalid value: map, expected map with a single key at line 1 column 111"},
      {R"({"amount":{"threshold":["5","kg",null],"value":{"kind":{"money":1},"amount":{}}},)"
       R"("kind":"mass"})",
       "invalid type: integer `1`, expected unit at line 1 column 95"},
      {R"({"amount":{"threshold":["5","kg",null],"value":[-1,{}]},"kind":"mass"})",
       "invalid value: integer `-1`, expected variant index 0 <= i < 2 at line 1 column 70"},
      {R"({"amount":{"threshold":["5","kg",null],"value":[true,{}]},"kind":"mass"})",
       "invalid type: boolean `true`, expected variant identifier at line 1 column 72"},
      {R"({"amount":{"threshold":["5","kg",null],"value":["share",{"value":"1"},0]},)"
       R"("kind":"mass"})",
       "invalid length 3, expected 2 elements in sequence at line 1 column 88"},
      {R"({"amount":null,"kind":"mass"})",
       "invalid type: null, expected struct variant TestDiscount::Mass at line 1 column 29"},
      {R"({"kind":"mass","amount":{"threshold":["5","kg",null,1],"value":["share",["1"]]}})",
       "trailing characters at line 1 column 53"},
      {R"({"kind":"total","amount":[{}]})",
       "invalid type: sequence, expected struct variant TestDiscount::Total at line 1 column 26"},
      {R"(["total",[{}]])",
       "invalid type: sequence, expected struct variant TestDiscount::Total at line 1 column 10"},
      {R"({"amount":[],"kind":"total"})",
       "invalid type: sequence, expected struct variant TestDiscount::Total at line 1 column 28"},
      {R"({"kind":"Mass","amount":{}})",
       "unknown variant `Mass`, expected one of `mass`, `total`, `share` at line 1 column 14"},
      {R"({"kind":{"bulk":null},"amount":{}})",
       "unknown variant `bulk`, expected one of `mass`, `total`, `share` at line 1 column 15"},
  };
  // Discount holds a Value2 inside MassBody, so these rows reach the nested reader.
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Discount>(c.input), c.expected) << c.input;
}

TEST(JsonRecord, KeepsMembersItDoesNotDeclare) {
  // The first row checks that undeclared members survive with nested values, that a duplicate
  // undeclared key keeps its last value, and that a null declared member is dropped.
  const Case cases[] = {
      {R"({"z":[1,{"b":2.5}],"about":"a","bot":true,"b":1,"b":2,"name":null})",
       R"({"about":"a","b":2,"bot":true,"z":[1,{"b":2.5}]} {"about":"a","b":2,"bot":true,)"
       R"("z":[1,{"b":2.5}]})"},
      {R"({"x":[1,]})", "trailing comma at line 1 column 9"},
      {R"({"name":"n","name":"m"})", "duplicate field `name` at line 1 column 18"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome<Profile>(c.input), c.expected) << c.input;
}

TEST(JsonRecord, RawMemberReadsWithPositionsOfItsOwn) {
  const auto members = split_object_raw("{\"id\":1,\n \"params\": {\"amount\":\n 5}}");
  ASSERT_TRUE(members.has_value());
  ASSERT_EQ(members->size(), 2U);
  EXPECT_EQ(outcome<Money>((*members)[1].raw),
            "invalid type: integer `5`, expected a string at line 2 column 2");
}

TEST(JsonRecord, NestingLimitCountsSkippedAndHeldMembers) {
  // The enclosing object counts as one level even though its member is skipped, so object plus 127
  // arrays reaches 128 levels; the error lands on the last '[', at 5 prefix characters plus 127,
  // which is column 132, and at column 137 after the 10-character prefix of the Value2 case.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(outcome<Money>(R"({"x":)" + deep + "}"),
            "recursion limit exceeded at line 1 column 132");
  EXPECT_EQ(outcome<Value2>(R"({"amount":)" + deep + R"(,"kind":"share"})"),
            "recursion limit exceeded at line 1 column 137");
}

}  // namespace
}  // namespace quillkit::json
