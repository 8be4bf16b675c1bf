#pragma once

// relays.status: every relay's status and URL parts, and on request its NIP-11 document.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

struct StatusParams {
  bool include_nip11 = false;

  static constexpr auto json_shape() {
    return quillkit::json::record(
        "StatusParams",
        quillkit::json::field("include_nip11", &StatusParams::include_nip11).or_default());
  }
};

// One object per relay of the snapshot, in its order: `url` and `status` always; `scheme`,
// `host`, `onion` and `port` as far as the URL shows them; `nip11` when asked for and the relay
// served a document. Parameters must be present ({} or [] will do); no relays gives [].
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_status(std::string params,
                                                              const RpcContext& context);

// The same with the documents' time-out given instead of the usual 10 s. The documents of one call
// are fetched one after the other, each bounded by `nip11_timeout` on its own.
[[nodiscard]] boost::asio::awaitable<RpcResult> relays_status(
    std::string params, const RpcContext& context, std::chrono::milliseconds nip11_timeout);

// The overload without the time-out is the method.
inline constexpr auto relays_status_callback =
    rpc_callback<static_cast<AsyncHandler>(&relays_status)>;

[[nodiscard]] RegisterStep register_relays_status(RpcModule& module);

}  // namespace quillfend::rpc
