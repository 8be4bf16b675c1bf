#pragma once

// relays.add: adds a relay to the shared client without connecting it.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

struct AddParams {
  // Exactly as the caller wants it added; the client normalises it.
  std::string url;

  static constexpr auto json_shape() {
    return quillkit::json::record("AddParams", quillkit::json::field("url", &AddParams::url));
  }
};

// {"added": url as received}, whether the relay is new or was there already.
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_add(std::string params,
                                                           const RpcContext& context);

inline constexpr auto relays_add_callback = rpc_callback<relays_add>;

[[nodiscard]] RegisterStep register_relays_add(RpcModule& module);

}  // namespace quillfend::rpc
