#pragma once

// relays.connect: counts the relays by status and, when any is not connected or connecting,
// starts a connect-all in the background without waiting for it.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/nostrclient/net/client.hpp"

namespace quillfend::rpc {

// The detached task: one connect-all on its own copy of the client, which it drops at the end.
boost::asio::awaitable<void> connect_relays_task(quillkit::nostrclient::Client client);

// {"connected", "connecting", "disconnected", "spawned_connect"}; NoRelays when the client has
// none. Ignores its parameters.
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_connect(std::string params,
                                                               const RpcContext& context);

inline constexpr auto relays_connect_callback = rpc_callback<relays_connect>;

[[nodiscard]] RegisterStep register_relays_connect(RpcModule& module);

}  // namespace quillfend::rpc
