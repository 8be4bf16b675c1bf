/*
 * Folds table keys to lower case and merges members whose keys collide after folding. fold_key
 * lowers ASCII directly and other code points through the C.UTF-8 locale. insert_folded folds a
 * key and hands it to insert_folded_key, which merges two tables recursively and otherwise lets
 * the later value win. fold_keys applies this to a whole tree.
 */
#include "tree.hpp"

#include <locale.h>

#include <clocale>
#include <cwctype>
#include <utility>

#include "quillkit/utf8/utf8.hpp"

namespace quillkit::settings::detail {
namespace {

// A function-local static is initialised once even under concurrent first calls. If the locale is
// unavailable the handle is zero, and fold_key then keeps code points unchanged.
locale_t utf8_ctype() {
  // Created once and never freed: the loader may run on any thread, and the handle is read-only.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// The inner keys are taken as already folded. For example, {"A":{"x":1}} followed by {"a":{"y":2}}
// gives a:{x:1,y:2}, but a scalar meeting a table replaces it.
void insert_folded_key(json::Object& table, std::string key, json::Value value) {
  auto found = table.find(key);
  if (found == table.end()) {
    table.emplace(std::move(key), std::move(value));
  } else if (found->second.is_object() && value.is_object()) {
    auto& into = found->second.as_object();
    for (auto& [inner_key, inner_value] : value.as_object()) {
      insert_folded_key(into, inner_key, std::move(inner_value));
    }
  } else {
    found->second = std::move(value);
  }
}

}  // namespace

std::string too_deep() {
  return "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
}

std::string fold_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    const char c = key[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      // ASCII is lowered here so the result never depends on the locale.
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    // A byte that does not begin well-formed UTF-8 is kept as it is.
    const auto decoded = utf8::decode_at(key, i);
    if (!decoded) {
      out += c;
      ++i;
      continue;
    }
    i += decoded->length;
    if (const locale_t locale = utf8_ctype(); locale != static_cast<locale_t>(0)) {
      utf8::append(out,
                   static_cast<char32_t>(towlower_l(static_cast<wint_t>(decoded->code), locale)));
    } else {
      utf8::append(out, decoded->code);
    }
  }
  return out;
}

void insert_folded(json::Object& table, std::string_view key, json::Value value) {
  insert_folded_key(table, fold_key(key), std::move(value));
}

json::Value fold_keys(json::Value value) {
  if (value.is_array()) {
    for (auto& element : value.as_array())
      element = fold_keys(std::move(element));
  } else if (value.is_object()) {
    json::Object folded;
    for (auto& [key, member] : value.as_object()) {
      insert_folded(folded, key, fold_keys(std::move(member)));
    }
    return folded;
  }
  return value;
}

}  // namespace quillkit::settings::detail
