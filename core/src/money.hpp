/*
 * Pairs a decimal amount with a currency and lists both as fields of a JSON record, so the generic
 * record codec reads and writes money; equality compares the two members in order.
 */
#pragma once

#include "core/src/currency.hpp"
#include "core/src/decimal_field.hpp"

namespace quillfend::core {

struct QuillfenCoreMoney {
  Decimal amount;
  QuillfenCoreCurrency currency;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    return quillkit::json::record("QuillfenCoreMoney", field("amount", &QuillfenCoreMoney::amount),
                                  field("currency", &QuillfenCoreMoney::currency));
  }
  friend bool operator==(const QuillfenCoreMoney&, const QuillfenCoreMoney&) = default;
};

}  // namespace quillfend::core
