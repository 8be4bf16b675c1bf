#pragma once

// relays.remove: disconnects a relay and takes it out of the shared client.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

struct RemoveParams {
  std::string url;

  static constexpr auto json_shape() {
    return quillkit::json::record("RemoveParams", quillkit::json::field("url", &RemoveParams::url));
  }
};

// {"removed": url as received}; a relay the client does not have is an error.
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_remove(std::string params,
                                                              const RpcContext& context);

inline constexpr auto relays_remove_callback = rpc_callback<relays_remove>;

[[nodiscard]] RegisterStep register_relays_remove(RpcModule& module);

}  // namespace quillfend::rpc
