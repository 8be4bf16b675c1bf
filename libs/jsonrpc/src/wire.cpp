/*
 * Reads one JSON-RPC request object from members the JSON reader has already split, and writes
 * responses by appending envelope text to a string. read_request keeps the last member of each
 * known key, flags repeats, then checks version, method and id in turn; every refusal still
 * carries the id when it is usable. response builds a result or error and replaces it with the
 * response-too-big error when the text runs past the limit.
 */
#include "wire.hpp"

#include <fmt/format.h>

namespace quillkit::jsonrpc::wire {
namespace {

// A string member's text without its quotes, unescaped only when it has escapes.
std::optional<std::string> string_value(std::string_view raw) {
  if (raw.size() < 2 || raw.front() != '"') return std::nullopt;
  // Without a backslash the quotes are cut off directly, so "\"2.0\"" gives 2.0; only escaped text
  // is parsed to be unescaped.
  if (raw.find('\\') == std::string_view::npos) return std::string(raw.substr(1, raw.size() - 2));
  auto value = json::parse(raw);
  if (!value || !value->is_string()) return std::nullopt;
  return value->as_string();
}

bool usable_id(std::string_view raw) {
  if (raw.empty()) return false;
  const char first = raw.front();
  // A string, a number (leading minus or digit) or null; objects, arrays, true and false are
  // refused.
  return first == '"' || first == '-' || (first >= '0' && first <= '9') || raw == kNullId;
}

}  // namespace

std::expected<Request, Invalid> read_request(const std::vector<json::RawMember>& members) {
  const json::RawMember* version = nullptr;
  const json::RawMember* method = nullptr;
  const json::RawMember* params = nullptr;
  const json::RawMember* id = nullptr;
  bool duplicate = false;
  for (const auto& member : members) {
    const json::RawMember** slot = member.key == "jsonrpc"  ? &version
                                   : member.key == "method" ? &method
                                   : member.key == "params" ? &params
                                   : member.key == "id"     ? &id
                                                            : nullptr;
    if (slot == nullptr) continue;
    // A repeated key makes the object invalid, but the last one is still kept so a repeated id can
    // be echoed.
    if (*slot != nullptr) duplicate = true;
    *slot = &member;
  }

  Invalid invalid;
  // The id is taken before any check so that every refusal below can answer with it.
  if (id != nullptr && usable_id(id->raw)) invalid.id = id->raw;
  if (duplicate || version == nullptr || method == nullptr) return std::unexpected(invalid);
  if (id != nullptr && !usable_id(id->raw)) return std::unexpected(invalid);
  // A version that is no string gives nullopt, which never equals "2.0".
  if (string_value(version->raw) != "2.0") return std::unexpected(invalid);
  auto name = string_value(method->raw);
  if (!name) return std::unexpected(invalid);

  // Without an id member the request stays a notification.
  Request request{.id = std::nullopt, .method = std::move(*name), .params = "null"};
  if (id != nullptr) request.id = id->raw;
  if (params != nullptr) request.params = params->raw;
  return request;
}

namespace {

ErrorObject too_big_error(LimitError error, std::string_view message, std::size_t limit) {
  return ErrorObject{.code = code_of(error),
                     .message = std::string(message),
                     .data = json::Value(fmt::format("Exceeded max limit of {}", limit))};
}

}  // namespace

ErrorObject request_too_big_error(std::size_t limit) {
  return too_big_error(LimitError::RequestTooBig, "Request is too big", limit);
}

ErrorObject response_too_big_error(std::size_t limit) {
  return too_big_error(LimitError::ResponseTooBig, "Response is too big", limit);
}

namespace {
void append_head(std::string& out, std::string_view id) {
  out += R"({"jsonrpc":"2.0","id":)";
  out += id;
}
}  // namespace

void append_result(std::string& out, std::string_view id, const json::Value& result) {
  append_head(out, id);
  out += R"(,"result":)";
  json::write_to(out, result);
  out += '}';
}

void append_error(std::string& out, std::string_view id, const ErrorObject& error) {
  append_head(out, id);
  // Doubled braces are literal ones in fmt: this writes ,"error":{"code":-32600,"message": for
  // code -32600.
  out += fmt::format(R"(,"error":{{"code":{},"message":)", error.code);
  json::write_string(out, error.message);
  if (error.data) {
    out += R"(,"data":)";
    json::write_to(out, *error.data);
  }
  // Closes the error object, then the response object.
  out += "}}";
}

std::string error_response(std::string_view id, const ErrorObject& error) {
  std::string out;
  append_error(out, id, error);
  return out;
}

std::string response(std::string_view id, const std::expected<json::Value, ErrorObject>& outcome,
                     std::size_t limit) {
  std::string out;
  if (outcome) {
    append_result(out, id, *outcome);
  } else {
    append_error(out, id, outcome.error());
  }
  // The whole envelope counts toward the limit, and the replacement answer is not measured again.
  if (out.size() > limit) {
    return error_response(id, response_too_big_error(limit));
  }
  return out;
}

}  // namespace quillkit::jsonrpc::wire
