#pragma once

// Building the case-folded tree that every format reader produces.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"

namespace quillkit::settings::detail {

// Tables and lists nested deeper than this are refused, so that no reader recurses without end.
inline constexpr std::size_t kMaxDepth = 128;

// A format reader's result: the tree, or the parser's message (the caller adds the file).
using ReadResult = std::expected<json::Value, std::string>;

// The message for a tree nested deeper than kMaxDepth.
[[nodiscard]] std::string too_deep();

// Lower case, also beyond ASCII where the C library knows the mapping.
[[nodiscard]] std::string fold_key(std::string_view key);

// Adds a member under the folded key: two tables merge key by key, otherwise the new value
// replaces the old one.
void insert_folded(json::Object& table, std::string_view key, json::Value value);

// The same tree with every key folded (for readers that keep keys as written).
[[nodiscard]] json::Value fold_keys(json::Value value);

// Integers are unsigned when not negative, as the JSON reader keeps them, so that equal
// settings compare equal whichever format they came from.
[[nodiscard]] inline json::Value integer(std::int64_t number) {
  if (number >= 0) return json::Value(static_cast<std::uint64_t>(number));
  return json::Value(number);
}

ReadResult read_toml(std::string_view text);
ReadResult read_yaml(std::string_view text);
ReadResult read_ini(std::string_view text);
ReadResult read_json(std::string_view text);
ReadResult read_json5(std::string_view text);

}  // namespace quillkit::settings::detail
