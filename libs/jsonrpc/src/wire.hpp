#pragma once

// The JSON-RPC 2.0 envelope on the wire: reading one request object, writing one response.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/json/value.hpp"
#include "quillkit/jsonrpc/error_object.hpp"

namespace quillkit::jsonrpc::wire {

// The id is kept as its source text so that it goes back exactly as it came (1.0 stays 1.0,
// escapes inside a string stay as written).
inline constexpr std::string_view kNullId = "null";

struct Request {
  std::optional<std::string_view> id;  // absent: a notification
  std::string method;
  std::string_view params;  // "null" when absent
};

// A request object that is no valid request: answered with -32600 and the id when it had a
// usable one, else null.
struct Invalid {
  std::string_view id = kNullId;
};

// The members of one request object as the JSON reader split them; views point into them.
[[nodiscard]] std::expected<Request, Invalid> read_request(
    const std::vector<json::RawMember>& members);

// -32007 for a request longer than `limit`, and -32008, which stands in for a response longer
// than `limit`.
[[nodiscard]] ErrorObject request_too_big_error(std::size_t limit);
[[nodiscard]] ErrorObject response_too_big_error(std::size_t limit);

void append_result(std::string& out, std::string_view id, const json::Value& result);
void append_error(std::string& out, std::string_view id, const ErrorObject& error);

// The response to one call, replaced by -32008 when it would be longer than `limit`.
[[nodiscard]] std::string response(std::string_view id,
                                   const std::expected<json::Value, ErrorObject>& outcome,
                                   std::size_t limit);
[[nodiscard]] std::string error_response(std::string_view id, const ErrorObject& error);

}  // namespace quillkit::jsonrpc::wire
