#pragma once

#include <optional>
#include <string>

#include "core/src/decimal_field.hpp"
#include "core/src/unit.hpp"

namespace quillfend::core {

struct QuillfenCoreQuantity {
  Decimal amount;
  QuillfenCoreUnit unit = QuillfenCoreUnit::Each;
  // The one field of the listing records that is left out of the output when absent.
  std::optional<std::string> label;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    return quillkit::json::record("QuillfenCoreQuantity",
                                  field("amount", &QuillfenCoreQuantity::amount),
                                  field("unit", &QuillfenCoreQuantity::unit),
                                  field("label", &QuillfenCoreQuantity::label).omit_when_absent());
  }
  friend bool operator==(const QuillfenCoreQuantity&, const QuillfenCoreQuantity&) = default;
};

}  // namespace quillfend::core
