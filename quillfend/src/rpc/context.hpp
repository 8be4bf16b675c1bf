#pragma once

// The state every JSON-RPC method works on. It never changes after it is built; copies share
// the one Nostr client (its relays, connections and event store), so a relay added through one
// copy is seen through all of them.

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <memory>

#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "quillkit/nostrclient/net/client.hpp"

namespace quillfend::rpc {

struct RpcContext {
  quillkit::nostrclient::Client client;
  // When the context was built: the daemon's uptime counts from here.
  std::chrono::steady_clock::time_point started;
  // {"version": the project version, "build": "unknown"}; never modified, so copies share it.
  std::shared_ptr<const quillkit::json::Value> info;
  // The identity's author key: the default author of the list methods.
  quillkit::nostrclient::PublicKey own_pubkey;
};

// A client with no relay that signs with `keys`, its connections running on `executor`.
[[nodiscard]] RpcContext new_rpc_context(boost::asio::any_io_executor executor,
                                         quillkit::nostrclient::Keys keys);

[[nodiscard]] RpcContext clone_rpc_context(const RpcContext& context);

}  // namespace quillfend::rpc
