/*
 * Connects the decimal library to the JSON codec. Reading takes a JSON string and hands its text
 * to parse_decimal, and both write paths emit the normalised amount as a string, so the text form
 * and the value form carry the same digits.
 */
#include "core/src/decimal_field.hpp"

namespace quillfend::core {

std::expected<Decimal, std::string_view> parse_decimal(std::string_view text) {
  auto parsed = Decimal::parse(text);
  // The library's error code is turned into its message text, which the codec's read then passes
  // on to the reader as its failure.
  if (!parsed) return std::unexpected(quillkit::decimal::message(parsed.error()));
  return *parsed;
}

std::expected<Decimal, quillkit::json::Error> deserialize_decimal_text(std::string_view json) {
  return quillkit::json::read<Decimal>(json);
}

void serialize_decimal_text(const Decimal& amount, std::string& text) {
  quillkit::json::write_text_to(text, amount);
}

void serialize_decimal_text(const Decimal& amount, quillkit::json::Value& value) {
  value = quillkit::json::to_value(amount);
}

}  // namespace quillfend::core

namespace quillkit::json {

bool Codec<quillfend::core::Decimal>::read(Reader& r, quillfend::core::Decimal& out) {
  std::string_view text;
  // Any value that is not a JSON string fails here, before the decimal parser is ever reached.
  if (!r.read_string(text)) return false;
  auto parsed = quillfend::core::parse_decimal(text);
  if (!parsed) return r.fail(std::string(parsed.error()));
  out = *parsed;
  return true;
}

void Codec<quillfend::core::Decimal>::write(std::string& out, const quillfend::core::Decimal& v) {
  out.push_back('"');
  // The amount is normalised before it is appended, so two equal amounts always write the same
  // text between the quotes.
  v.normalized().append_to(out);
  out.push_back('"');
}

Value Codec<quillfend::core::Decimal>::to_value(const quillfend::core::Decimal& v) {
  return Value(v.normalized().to_string());
}

}  // namespace quillkit::json
