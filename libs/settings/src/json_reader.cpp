/*
 * Reads strict JSON with json::parse, turning its error into text and folding the result's keys.
 */
#include "tree.hpp"

namespace quillkit::settings::detail {

ReadResult read_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().to_string());
  return fold_keys(*std::move(value));
}

}  // namespace quillkit::settings::detail
