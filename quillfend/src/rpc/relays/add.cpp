/*
 * relays.add reads the url parameter, asks the shared client to add that relay and answers with
 * the caller's text under "added". Unreadable parameters and a failed add both end the call with
 * an error.
 */
#include "quillfend/src/rpc/relays/add.hpp"

#include "nostr/src/relays.hpp"
#include "quillfend/src/rpc/params.hpp"

namespace quillfend::rpc {

namespace json = quillkit::json;

boost::asio::awaitable<RpcResult> relays_add(std::string params, const RpcContext& context) {
  auto read = read_params<AddParams>(params);
  if (!read) co_return std::unexpected(std::move(read.error()));

  // The error carries the caller's URL and the client's own message.
  if (auto added = nostr::add_relay(context.client, read->url); !added) {
    co_return std::unexpected(RpcError::add_relay(std::move(read->url), added.error().message()));
  }
  // The caller's own text, not the normalised URL: relays.list shows the written form.
  json::Object result;
  result.emplace("added", std::move(read->url));
  co_return json::Value(std::move(result));
}

RegisterStep register_relays_add(RpcModule& module) {
  return module.register_async_method("relays.add", relays_add_callback);
}

}  // namespace quillfend::rpc
