#pragma once

#include <variant>

#include "core/src/money.hpp"
#include "core/src/percent.hpp"

namespace quillfend::core {

// {"kind": "money" | "percent", "amount": the record}.
struct QuillfenCoreDiscountValue {
  std::variant<QuillfenCoreMoney, QuillfenCorePercent> value;

  static constexpr auto json_shape() {
    return quillfen::json::tagged("QuillfenCoreDiscountValue", "kind", "amount",
                                  &QuillfenCoreDiscountValue::value, "money", "percent");
  }
  friend bool operator==(const QuillfenCoreDiscountValue&,
                         const QuillfenCoreDiscountValue&) = default;
};

}  // namespace quillfend::core
