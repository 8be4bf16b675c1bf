#pragma once

// relays.list: the written form of every relay the client has.

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/net/relay.hpp"

namespace quillfend::rpc {

// Each relay's URL as callers see it (lower-case host, trailing "/" only when it was added with
// one), in the snapshot's order.
[[nodiscard]] quillkit::json::Array collect_relay_urls(
    const std::vector<quillkit::nostrclient::Relay>& relays);

// Ignores its parameters and cannot fail; no relays gives [].
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_list(std::string params,
                                                            const RpcContext& context);

inline constexpr auto relays_list_callback = rpc_callback<relays_list>;

[[nodiscard]] RegisterStep register_relays_list(RpcModule& module);

}  // namespace quillfend::rpc
