#pragma once

// The one rule by which every method reads its parameters: the raw text of the request's
// `params` member ("null" when absent) read as the method's parameter record, so that a reading
// error's line and column count within that text.

#include <expected>
#include <string_view>

#include "quillfend/src/rpc/error.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

// Unreadable parameters end the call with InvalidParams carrying the reader's text unchanged.
template <class T>
[[nodiscard]] std::expected<T, RpcError> read_params(std::string_view params) {
  auto record = quillkit::json::read<T>(params);
  if (!record) return std::unexpected(RpcError::invalid_params(record.error().to_string()));
  return std::move(*record);
}

// For the methods that answer unreadable parameters as if none had been sent.
template <class T>
[[nodiscard]] T read_params_or_default(std::string_view params) {
  auto record = quillkit::json::read<T>(params);
  return record ? std::move(*record) : T{};
}

}  // namespace quillfend::rpc
