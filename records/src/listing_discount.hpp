/*
 * Defines a listing discount as one of four bodies held in a variant and tagged in JSON by "kind",
 * with the chosen body nested under "amount". Each body declares its own fields through a
 * struct_variant shape whose name is the case of the enclosing discount, not the struct's own
 * name. The wrapper's tagged shape lists the four kind names in the same order as the variant's
 * alternatives. The functions at the end read or write a single discount as whole text or as a
 * value.
 */
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "core/src/discount_value.hpp"
#include "core/src/money.hpp"
#include "core/src/percent.hpp"
#include "core/src/quantity.hpp"
#include "quillkit/json/record.hpp"
#include "quillkit/json/value.hpp"

namespace quillfend::records {

// ref_quantity is free text: nothing ties it to the listing's own quantities.
struct QuillfenListingQuantityDiscount {
  std::string ref_quantity;
  // Compared against the amount of the quantity named by ref_quantity; nothing here checks that
  // the units agree.
  core::QuillfenCoreQuantity threshold;
  core::QuillfenCoreMoney value;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingQuantityDiscount;
    // The shape's name is the discount case this body stands for, so reads and writes name it that
    // way rather than by the struct.
    return quillkit::json::struct_variant(
        "QuillfenListingDiscount::Quantity", field("ref_quantity", &Self::ref_quantity),
        field("threshold", &Self::threshold), field("value", &Self::value));
  }
  friend bool operator==(const QuillfenListingQuantityDiscount&,
                         const QuillfenListingQuantityDiscount&) = default;
};

struct QuillfenListingMassDiscount {
  // Same pair as the quantity case, but with no ref_quantity, so the threshold is not tied to any
  // particular quantity label.
  core::QuillfenCoreQuantity threshold;
  core::QuillfenCoreMoney value;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingMassDiscount;
    return quillkit::json::struct_variant("QuillfenListingDiscount::Mass",
                                          field("threshold", &Self::threshold),
                                          field("value", &Self::value));
  }
  friend bool operator==(const QuillfenListingMassDiscount&,
                         const QuillfenListingMassDiscount&) = default;
};

struct QuillfenListingSubtotalDiscount {
  // Here the threshold is money and the value is a discount value, not money as in the quantity
  // and mass cases.
  core::QuillfenCoreMoney threshold;
  core::QuillfenCoreDiscountValue value;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingSubtotalDiscount;
    return quillkit::json::struct_variant("QuillfenListingDiscount::Subtotal",
                                          field("threshold", &Self::threshold),
                                          field("value", &Self::value));
  }
  friend bool operator==(const QuillfenListingSubtotalDiscount&,
                         const QuillfenListingSubtotalDiscount&) = default;
};

struct QuillfenListingTotalDiscount {
  // The only case whose threshold is named total_min and whose value is always a percent.
  core::QuillfenCoreMoney total_min;
  core::QuillfenCorePercent value;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingTotalDiscount;
    return quillkit::json::struct_variant("QuillfenListingDiscount::Total",
                                          field("total_min", &Self::total_min),
                                          field("value", &Self::value));
  }
  friend bool operator==(const QuillfenListingTotalDiscount&,
                         const QuillfenListingTotalDiscount&) = default;
};

// {"kind": "quantity" | "mass" | "subtotal" | "total", "amount": the body}.
struct QuillfenListingDiscount {
  // The kind names given to tagged below follow this order of alternatives; add, remove or reorder
  // both lists together.
  std::variant<QuillfenListingQuantityDiscount, QuillfenListingMassDiscount,
               QuillfenListingSubtotalDiscount, QuillfenListingTotalDiscount>
      value;

  static constexpr auto json_shape() {
    // "kind" carries the case name and "amount" carries the body's own record.
    return quillkit::json::tagged("QuillfenListingDiscount", "kind", "amount",
                                  &QuillfenListingDiscount::value, "quantity", "mass", "subtotal",
                                  "total");
  }
  // Equal only when both hold the same alternative and those bodies compare equal field by field.
  friend bool operator==(const QuillfenListingDiscount&, const QuillfenListingDiscount&) = default;
};

// Reads one discount from a whole text; the result is either the discount or the error.
[[nodiscard]] std::expected<QuillfenListingDiscount, quillkit::json::Error>
deserialize_listing_discount(std::string_view text);
// Text form: {"kind":...,"amount":{body fields in declared order}}.
[[nodiscard]] std::string serialize_listing_discount(const QuillfenListingDiscount& discount);
// Value form: keys in ascending byte order, so "amount" shows before "kind".
[[nodiscard]] quillkit::json::Value serialize_listing_discount_value(
    const QuillfenListingDiscount& discount);

}  // namespace quillfend::records
