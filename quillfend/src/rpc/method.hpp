#pragma once

// What every method group shares: the table type, the handlers' result, and the adaptor that
// turns a handler into the callback the server drives.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <variant>

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/error.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/jsonrpc/methods.hpp"
#include "quillkit/jsonrpc/server.hpp"

namespace quillfend::rpc {

using RpcModule = quillkit::jsonrpc::Module<RpcContext>;
using RpcResult = std::expected<quillkit::json::Value, RpcError>;

// The longest response the server sends; the daemon keeps the server's default.
inline constexpr std::size_t kMaxResponseBytes =
    quillkit::jsonrpc::ServerConfig{}.max_response_bytes;

// A result found, before it is built, to make a response longer than the server sends: the
// caller gets the server's own answer for such a response, as the built result would have got.
struct ResultTooBig {};
using RpcBoundedResult = std::expected<std::variant<quillkit::json::Value, ResultTooBig>, RpcError>;
using RegisterResult = std::expected<RpcModule, quillkit::jsonrpc::RegisterError>;

using RegisterStep = std::expected<void, quillkit::jsonrpc::RegisterError>;

// A group's table on its own copy of the context, its methods registered in order; the first
// failure drops the partly built table.
template <class... Steps>
[[nodiscard]] RegisterResult build_group(RpcContext context, Steps... steps) {
  RpcModule module(std::move(context));
  RegisterStep result;
  ((result = result ? steps(module) : result), ...);
  if (!result) return std::unexpected(result.error());
  return module;
}

// An asynchronous handler: the raw parameters text and the group's context, which the callback
// keeps alive until the handler has finished.
using AsyncHandler = boost::asio::awaitable<RpcResult> (*)(std::string params,
                                                           const RpcContext& context);

// The same for a handler whose result may be too big to send.
using AsyncBoundedHandler = boost::asio::awaitable<RpcBoundedResult> (*)(std::string params,
                                                                         const RpcContext& context);

[[nodiscard]] inline quillkit::jsonrpc::MethodResult to_method_result(quillkit::json::Value value) {
  return value;
}
[[nodiscard]] inline quillkit::jsonrpc::MethodResult to_method_result(
    std::variant<quillkit::json::Value, ResultTooBig> value) {
  if (auto* result = std::get_if<quillkit::json::Value>(&value)) return std::move(*result);
  return std::unexpected(quillkit::jsonrpc::response_too_big(kMaxResponseBytes));
}

// Handler is an AsyncHandler or an AsyncBoundedHandler.
template <auto Handler>
boost::asio::awaitable<quillkit::jsonrpc::MethodResult> rpc_callback(
    std::string params, std::shared_ptr<const RpcContext> context) {
  auto result = co_await Handler(std::move(params), *context);
  if (!result) co_return std::unexpected(rpc_error_to_error_object(std::move(result.error())));
  co_return to_method_result(std::move(*result));
}

// The relay test of the methods that need at least one relay: it comes before their parameters
// are read.
[[nodiscard]] inline bool has_relays(const RpcContext& context) {
  return context.client.has_relays();
}

}  // namespace quillfend::rpc
