#pragma once

// What every method group shares: the table type, the handlers' result, and the adaptor that
// turns a handler into the callback the server drives.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

#include "quillfen/json/value.hpp"
#include "quillfen/jsonrpc/methods.hpp"
#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/error.hpp"

namespace quillfend::rpc {

using RpcModule = quillfen::jsonrpc::Module<RpcContext>;
using RpcResult = std::expected<quillfen::json::Value, RpcError>;
using RegisterResult = std::expected<RpcModule, quillfen::jsonrpc::RegisterError>;

using RegisterStep = std::expected<void, quillfen::jsonrpc::RegisterError>;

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

template <AsyncHandler Handler>
boost::asio::awaitable<quillfen::jsonrpc::MethodResult> rpc_callback(
    std::string params, std::shared_ptr<const RpcContext> context) {
  RpcResult result = co_await Handler(std::move(params), *context);
  if (!result) co_return std::unexpected(rpc_error_to_error_object(std::move(result.error())));
  co_return std::move(*result);
}

// The relay test of the methods that need at least one relay: it comes before their parameters
// are read.
[[nodiscard]] inline bool has_relays(const RpcContext& context) {
  return context.client.has_relays();
}

}  // namespace quillfend::rpc
