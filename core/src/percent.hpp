#pragma once

#include "core/src/decimal_field.hpp"

namespace quillfend::core {

// Any value: negative ones and ones above 100 are kept as they are.
struct QuillfenCorePercent {
  Decimal value;

  static constexpr auto json_shape() {
    return quillkit::json::record("QuillfenCorePercent",
                                  quillkit::json::field("value", &QuillfenCorePercent::value));
  }
  friend bool operator==(const QuillfenCorePercent&, const QuillfenCorePercent&) = default;
};

}  // namespace quillfend::core
