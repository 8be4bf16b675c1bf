/*
 * Keeps named call callbacks in a lookup table and a list of names in registration order: add and
 * merge refuse any name already present, and find returns a pointer into the table or null.
 */
#include "quillkit/jsonrpc/methods.hpp"

#include <fmt/format.h>

#include "wire.hpp"

namespace quillkit::jsonrpc {

ErrorObject response_too_big(std::size_t limit) {
  return wire::response_too_big_error(limit);
}

std::string RegisterError::message() const {
  return fmt::format("method `{}` is already registered", method_name_);
}

std::expected<void, RegisterError> Methods::add(std::string name, Callback callback) {
  if (callbacks_.contains(name)) return std::unexpected(RegisterError(std::move(name)));
  // Copied before the move below empties name.
  names_.push_back(name);
  callbacks_.emplace(std::move(name), std::move(callback));
  return {};
}

std::expected<void, RegisterError> Methods::merge(Methods&& other) {
  // Every name is checked before any moves, so a clash leaves both tables as they were.
  for (const auto& name : other.names_) {
    if (callbacks_.contains(name)) return std::unexpected(RegisterError(name));
  }
  for (auto& name : other.names_) {
    auto node = other.callbacks_.extract(name);
    callbacks_.insert(std::move(node));
    names_.push_back(std::move(name));
  }
  other.callbacks_.clear();
  other.names_.clear();
  return {};
}

const Callback* Methods::find(std::string_view name) const {
  auto it = callbacks_.find(name);
  return it == callbacks_.end() ? nullptr : &it->second;
}

}  // namespace quillkit::jsonrpc
