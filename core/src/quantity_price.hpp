#pragma once

#include "core/src/money.hpp"
#include "core/src/quantity.hpp"

namespace quillfend::core {

// A price for a quantity. Read also under the names "money"/"price" and "per"; always written
// as "amount" and "quantity".
struct QuillfenCoreQuantityPrice {
  QuillfenCoreMoney amount;
  QuillfenCoreQuantity quantity;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    return quillkit::json::record(
        "QuillfenCoreQuantityPrice",
        field("amount", &QuillfenCoreQuantityPrice::amount).also("money").also("price"),
        field("quantity", &QuillfenCoreQuantityPrice::quantity).also("per"));
  }
  friend bool operator==(const QuillfenCoreQuantityPrice&,
                         const QuillfenCoreQuantityPrice&) = default;
};

}  // namespace quillfend::core
