/*
 * Turns each RpcError kind into the code and text of a JSON-RPC error object; only InvalidParams
 * gets the standard invalid-params code.
 */
#include "quillfend/src/rpc/error.hpp"

namespace quillfend::rpc {
namespace {

constexpr std::int32_t kServerError = -32000;

}  // namespace

std::int32_t RpcError::code() const {
  return std::holds_alternative<InvalidParams>(kind_)
             ? quillkit::jsonrpc::code_of(quillkit::jsonrpc::StandardError::InvalidParams)
             : kServerError;
}

std::string RpcError::message() const {
  struct Text {
    std::string operator()(const NoRelays&) const {
      return "no relays configured; call relays.add first";
    }
    std::string operator()(const InvalidParams& e) const { return e.text; }
    std::string operator()(const Other& e) const { return e.text; }
    std::string operator()(const AddRelay& e) const {
      return "failed to add relay " + e.url + ": " + e.source;
    }
  };
  return std::visit(Text{}, kind_);
}

std::string RpcError::into_message() && {
  // Only the two kinds that carry a finished text hand it over by move; NoRelays and AddRelay
  // build theirs through message().
  if (auto* params = std::get_if<InvalidParams>(&kind_)) return std::move(params->text);
  if (auto* other = std::get_if<Other>(&kind_)) return std::move(other->text);
  return message();
}

quillkit::jsonrpc::ErrorObject rpc_error_to_error_object(RpcError error) {
  // Read before into_message, which is called on the moved error and can take its text.
  const std::int32_t code = error.code();
  return {code, std::move(error).into_message(), std::nullopt};
}

}  // namespace quillfend::rpc
