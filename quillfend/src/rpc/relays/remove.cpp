/*
 * relays.remove reads the url parameter, asks the client to remove that relay and echoes the
 * caller's text under "removed". Unreadable parameters and a failed removal both end the call with
 * an error.
 */
#include "quillfend/src/rpc/relays/remove.hpp"

#include <fmt/format.h>

#include "nostr/src/relays.hpp"
#include "quillfend/src/rpc/params.hpp"

namespace quillfend::rpc {

namespace json = quillkit::json;

boost::asio::awaitable<RpcResult> relays_remove(std::string params, const RpcContext& context) {
  auto read = read_params<RemoveParams>(params);
  if (!read) co_return std::unexpected(std::move(read.error()));

  if (auto removed = nostr::remove_relay(context.client, read->url); !removed) {
    co_return std::unexpected(RpcError::other(
        fmt::format("failed to remove relay {}: {}", read->url, removed.error().message())));
  }
  json::Object result;
  result.emplace("removed", std::move(read->url));
  co_return json::Value(std::move(result));
}

RegisterStep register_relays_remove(RpcModule& module) {
  return module.register_async_method("relays.remove", relays_remove_callback);
}

}  // namespace quillfend::rpc
