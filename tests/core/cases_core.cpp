// Case types of the core value records and their scalars.

#include "core/src/discount_value.hpp"
#include "core/src/quantity_price.hpp"
#include "tests/support/record_case.hpp"

namespace {

using namespace quillfend::core;
using quillkit::testing::case_error;
using quillkit::testing::case_ok;
using quillkit::testing::CaseResult;
using quillkit::testing::record_case;

// The accepted text is the normalized decimal, so "1.50" gives "1.5", while the JSON value form is
// written from the decimal as parsed, before normalizing; a refusal yields the parser's error text
// instead.
CaseResult decimal_case(std::string_view input) {
  const auto d = parse_decimal(input);
  if (!d) return case_error(std::string(d.error()));
  return case_ok(d->normalized().to_string(), quillkit::json::write(quillkit::json::to_value(*d)));
}

// Same shape for currency codes: the accepted text is the code the parser produced, trimmed and
// upper-cased as the scalar tests show.
CaseResult currency_case(std::string_view input) {
  const auto c = parse_currency_code(input);
  if (!c) return case_error(c.error().to_string());
  return case_ok(std::string(c->code()), quillkit::json::write(quillkit::json::to_value(*c)));
}

// Units report their single written form, so every spelling the parser accepts for one unit, such
// as "Kilograms" or " KG ", yields "kg".
CaseResult unit_case(std::string_view input) {
  const auto u = parse_unit(input);
  if (!u) return case_error(u.error().to_string());
  return case_ok(std::string(written_form(*u)),
                 quillkit::json::write(quillkit::json::to_value(*u)));
}

// Each string names a case type; the scalars use the hand-written readers above.
QUILLFEND_CASE_TYPE("Decimal", decimal_case);
QUILLFEND_CASE_TYPE("Currency", currency_case);
QUILLFEND_CASE_TYPE("Unit", unit_case);
// The records go through the shared record_case template rather than a reader of their own.
QUILLFEND_CASE_TYPE("QuillfenCoreMoney", record_case<QuillfenCoreMoney>);
QUILLFEND_CASE_TYPE("QuillfenCorePercent", record_case<QuillfenCorePercent>);
QUILLFEND_CASE_TYPE("QuillfenCoreQuantity", record_case<QuillfenCoreQuantity>);
QUILLFEND_CASE_TYPE("QuillfenCoreQuantityPrice", record_case<QuillfenCoreQuantityPrice>);
QUILLFEND_CASE_TYPE("QuillfenCoreDiscountValue", record_case<QuillfenCoreDiscountValue>);

}  // namespace
