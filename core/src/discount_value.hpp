#pragma once

#include <variant>

#include "core/src/money.hpp"
#include "core/src/percent.hpp"

namespace quillfend::core {

// {"kind": "money" | "percent", "amount": the record}.
struct QuillfenCoreDiscountValue {
  std::variant<QuillfenCoreMoney, QuillfenCorePercent> value;

  static constexpr auto json_shape() {
    return quillkit::json::tagged("QuillfenCoreDiscountValue", "kind", "amount",
                                  &QuillfenCoreDiscountValue::value, "money", "percent");
  }
  friend bool operator==(const QuillfenCoreDiscountValue&,
                         const QuillfenCoreDiscountValue&) = default;
};

// Either form of a discount value, map or array, tag first or content first; only white space
// may follow it.
[[nodiscard]] std::expected<QuillfenCoreDiscountValue, quillkit::json::Error>
deserialize_discount_value(std::string_view json);
// Tag key first, appended to the text form; or as an object value, content key first.
void serialize_discount_value(const QuillfenCoreDiscountValue& discount, std::string& text);
void serialize_discount_value(const QuillfenCoreDiscountValue& discount,
                              quillkit::json::Value& value);

}  // namespace quillfend::core
