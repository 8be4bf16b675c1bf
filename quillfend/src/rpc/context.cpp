/*
 * Builds the state the JSON-RPC methods share: a Nostr client signing with the identity's keys,
 * the build time, a fixed info object and the identity's author key.
 */
#include "quillfend/src/rpc/context.hpp"

namespace quillfend::rpc {

RpcContext new_rpc_context(boost::asio::any_io_executor executor,
                           quillkit::nostrclient::Keys keys) {
  // Taken first because `keys` is moved into the client on the next line.
  const auto own_pubkey = keys.public_key();
  quillkit::nostrclient::Client client(std::move(executor), std::move(keys));
  quillkit::json::Object info;
  info.emplace("version", QUILLFEND_VERSION);  // the CMake project version
  info.emplace("build", "unknown");
  return RpcContext{std::move(client), std::chrono::steady_clock::now(),
                    std::make_shared<const quillkit::json::Value>(std::move(info)), own_pubkey};
}

RpcContext clone_rpc_context(const RpcContext& context) {
  return context;
}

}  // namespace quillfend::rpc
