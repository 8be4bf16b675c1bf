/*
 * Reads and writes a discount value as JSON by handing the variant's tagged shape to the
 * quillkit::json reader and writers; nothing here checks or changes the money or percent content
 * itself.
 */
#include "core/src/discount_value.hpp"

namespace quillfend::core {

std::expected<QuillfenCoreDiscountValue, quillkit::json::Error> deserialize_discount_value(
    std::string_view json) {
  return quillkit::json::read<QuillfenCoreDiscountValue>(json);
}

void serialize_discount_value(const QuillfenCoreDiscountValue& discount, std::string& text) {
  quillkit::json::write_text_to(text, discount);
}

void serialize_discount_value(const QuillfenCoreDiscountValue& discount,
                              quillkit::json::Value& value) {
  value = quillkit::json::to_value(discount);
}

}  // namespace quillfend::core
