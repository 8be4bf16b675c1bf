#pragma once

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "quillkit/json/record.hpp"

namespace quillfend::core {

// The failure of reading a currency code.
struct QuillfenCoreCurrencyError {
  [[nodiscard]] static constexpr std::string_view message() {
    return "currency must be a 3-letter code";
  }
  [[nodiscard]] std::string to_string() const { return std::string(message()); }
  friend bool operator==(const QuillfenCoreCurrencyError&,
                         const QuillfenCoreCurrencyError&) = default;
};

// Three upper-case ASCII letters. Any three letters are a valid code: there is no list of
// known currencies.
class QuillfenCoreCurrency {
 public:
  [[nodiscard]] std::string_view code() const { return {letters_.data(), letters_.size()}; }

  friend bool operator==(const QuillfenCoreCurrency&, const QuillfenCoreCurrency&) = default;

 private:
  friend std::expected<QuillfenCoreCurrency, QuillfenCoreCurrencyError> parse_currency_code(
      std::string_view text);
  std::array<char, 3> letters_{'X', 'X', 'X'};
};

// White space trimmed at both ends, then exactly three ASCII letters in any case.
[[nodiscard]] std::expected<QuillfenCoreCurrency, QuillfenCoreCurrencyError> parse_currency_code(
    std::string_view text);

[[nodiscard]] inline std::string_view currency_text(const QuillfenCoreCurrency& currency) {
  return currency.code();
}

// The three letters as a JSON string appended to the text form, or as a string value.
void serialize_currency_text(const QuillfenCoreCurrency& currency, std::string& text);
void serialize_currency_text(const QuillfenCoreCurrency& currency, quillkit::json::Value& value);

}  // namespace quillfend::core

template <>
struct quillkit::json::Codec<quillfend::core::QuillfenCoreCurrency>
    : TextCodec<quillfend::core::QuillfenCoreCurrency, quillfend::core::parse_currency_code,
                quillfend::core::currency_text> {};
