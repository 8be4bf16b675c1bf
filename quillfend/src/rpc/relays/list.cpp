/*
 * relays.list turns a snapshot of the client's relays into a JSON array of their URL texts.
 */
#include "quillfend/src/rpc/relays/list.hpp"

namespace quillfend::rpc {

namespace json = quillkit::json;

json::Array collect_relay_urls(const std::vector<quillkit::nostrclient::Relay>& relays) {
  json::Array urls;
  // There is exactly one entry per relay, so reserving the count avoids regrowth.
  urls.reserve(relays.size());
  for (const auto& relay : relays)
    urls.emplace_back(relay.url().to_string());
  return urls;
}

boost::asio::awaitable<RpcResult> relays_list(std::string /*params*/, const RpcContext& context) {
  co_return json::Value(collect_relay_urls(context.client.relays()));
}

RegisterStep register_relays_list(RpcModule& module) {
  return module.register_async_method("relays.list", relays_list_callback);
}

}  // namespace quillfend::rpc
