/*
 * Formats errors, looks up object members and parses a whole text into a Value through the Reader.
 */
#include "quillkit/json/value.hpp"

#include "quillkit/json/reader.hpp"

namespace quillkit::json {

std::string Error::to_string() const {
  // A line of 0 stands for an error with no position, so the message is given alone.
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<Object>(&storage_);
  if (members == nullptr) return nullptr;
  const auto it = members->find(key);
  return it == members->end() ? nullptr : &it->second;
}

std::expected<Value, Error> parse(std::string_view text) {
  Reader reader(text);
  Value value;
  if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.error());
  return value;
}

}  // namespace quillkit::json
