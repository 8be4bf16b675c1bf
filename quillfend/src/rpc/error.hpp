#pragma once

// The one error type of the JSON-RPC methods, mapped once to JSON-RPC error objects: -32602 for
// parameters a method cannot use, -32000 for every other failure. An error object made here never
// carries `data`.

#include <cstdint>
#include <string>
#include <variant>

#include "quillkit/jsonrpc/error_object.hpp"

namespace quillfend::rpc {

class RpcError {
 public:
  struct NoRelays {};
  struct InvalidParams {
    std::string text;
  };
  struct Other {
    std::string text;
  };
  struct AddRelay {
    std::string url;  // as the caller gave it
    std::string source;
  };
  using Kind = std::variant<NoRelays, InvalidParams, Other, AddRelay>;

  [[nodiscard]] static RpcError no_relays() { return RpcError(NoRelays{}); }
  [[nodiscard]] static RpcError invalid_params(std::string text) {
    return RpcError(InvalidParams{std::move(text)});
  }
  [[nodiscard]] static RpcError other(std::string text) { return RpcError(Other{std::move(text)}); }
  [[nodiscard]] static RpcError add_relay(std::string url, std::string source) {
    return RpcError(AddRelay{std::move(url), std::move(source)});
  }

  [[nodiscard]] const Kind& kind() const { return kind_; }
  [[nodiscard]] std::int32_t code() const;
  [[nodiscard]] std::string message() const;
  // The message, taking the carried text instead of copying it.
  [[nodiscard]] std::string into_message() &&;

 private:
  explicit RpcError(Kind kind) : kind_(std::move(kind)) {}
  Kind kind_;
};

[[nodiscard]] quillkit::jsonrpc::ErrorObject rpc_error_to_error_object(RpcError error);

}  // namespace quillfend::rpc
