#pragma once

// The error member of a JSON-RPC 2.0 response, and the codes the server itself answers with.

#include <cstdint>
#include <optional>
#include <string>

#include "quillkit/json/value.hpp"

namespace quillkit::jsonrpc {

struct ErrorObject {
  std::int32_t code = 0;
  std::string message;
  // Left out of the response when empty; a present JSON null is written as "data":null.
  std::optional<json::Value> data;

  friend bool operator==(const ErrorObject&, const ErrorObject&) = default;
};

// The error codes that JSON-RPC 2.0 defines. Closed, so that every switch over them names each
// one and a code left out is a compile error rather than an answer nobody chose.
enum class StandardError : std::int32_t {
  ParseError = -32700,
  InvalidRequest = -32600,
  MethodNotFound = -32601,
  InvalidParams = -32602,
  InternalError = -32603,
};

// The server's own codes, for a request or an answer beyond its size limit.
enum class LimitError : std::int32_t {
  RequestTooBig = -32007,
  ResponseTooBig = -32008,
};

[[nodiscard]] constexpr std::int32_t code_of(StandardError error) {
  return static_cast<std::int32_t>(error);
}
[[nodiscard]] constexpr std::int32_t code_of(LimitError error) {
  return static_cast<std::int32_t>(error);
}

}  // namespace quillkit::jsonrpc
