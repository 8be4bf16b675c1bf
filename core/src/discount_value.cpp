#include "core/src/discount_value.hpp"

namespace quillfend::core {

std::expected<QuillfenCoreDiscountValue, quillfen::json::Error> deserialize_discount_value(
    std::string_view json) {
  return quillfen::json::read<QuillfenCoreDiscountValue>(json);
}

void serialize_discount_value(const QuillfenCoreDiscountValue& discount, std::string& text) {
  quillfen::json::write_text_to(text, discount);
}

void serialize_discount_value(const QuillfenCoreDiscountValue& discount,
                              quillfen::json::Value& value) {
  value = quillfen::json::to_value(discount);
}

}  // namespace quillfend::core
