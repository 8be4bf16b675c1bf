#pragma once

// The error member of a JSON-RPC 2.0 response, and the codes the server itself answers with.

#include <cstdint>
#include <optional>
#include <string>

#include "quillfen/json/value.hpp"

namespace quillfen::jsonrpc {

struct ErrorObject {
  std::int32_t code = 0;
  std::string message;
  // Left out of the response when empty; a present JSON null is written as "data":null.
  std::optional<json::Value> data;

  friend bool operator==(const ErrorObject&, const ErrorObject&) = default;
};

namespace error_code {
inline constexpr std::int32_t parse_error = -32700;
inline constexpr std::int32_t invalid_request = -32600;
inline constexpr std::int32_t method_not_found = -32601;
inline constexpr std::int32_t invalid_params = -32602;
inline constexpr std::int32_t internal_error = -32603;
inline constexpr std::int32_t request_too_big = -32007;
inline constexpr std::int32_t response_too_big = -32008;
}  // namespace error_code

}  // namespace quillfen::jsonrpc
