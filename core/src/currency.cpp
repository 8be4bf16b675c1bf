/*
 * Reads a currency code from text into its three-letter record, and writes it back through the
 * JSON codec in either the text form or the value form.
 */
#include "core/src/currency.hpp"

#include "core/src/white_space.hpp"

namespace quillfend::core {

std::expected<QuillfenCoreCurrency, QuillfenCoreCurrencyError> parse_currency_code(
    std::string_view text) {
  const std::string_view code = trim_white_space(text);
  // The length is checked after trimming, so " eur " passes this test while "EURO" and an empty
  // string fail.
  if (code.size() != 3) return std::unexpected(QuillfenCoreCurrencyError{});
  QuillfenCoreCurrency currency;
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = code[i];
    // Lower case is raised by its offset from 'a', so "usd" becomes "USD"; a digit or any
    // non-ASCII byte fails the whole code.
    if (c >= 'a' && c <= 'z') {
      currency.letters_[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      currency.letters_[i] = c;
    } else {
      return std::unexpected(QuillfenCoreCurrencyError{});
    }
  }
  return currency;
}

void serialize_currency_text(const QuillfenCoreCurrency& currency, std::string& text) {
  quillkit::json::write_text_to(text, currency);
}

void serialize_currency_text(const QuillfenCoreCurrency& currency, quillkit::json::Value& value) {
  value = quillkit::json::to_value(currency);
}

}  // namespace quillfend::core
