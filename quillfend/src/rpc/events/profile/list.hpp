#pragma once

// events.profile.list: the newest kind-0 event of the daemon's own key, its content read both as
// free JSON and as a QuillfenProfile.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "quillfend/src/rpc/method.hpp"

namespace quillfend::rpc {

// {"profiles": [item]}, always exactly one item:
// {"author_hex", "author_npub", "content", "created_at", "event_id", "metadata_json",
// "quillfen_profile"}. The authors describe the key that was asked about, so they are there even
// when no event was found; the other five are then null. A content that is not JSON, or not a
// profile, nulls only the member that could not be read. The parameters are never read.
[[nodiscard]] boost::asio::awaitable<RpcResult> profile_list(std::string params,
                                                             const RpcContext& context);

inline constexpr auto profile_list_callback = rpc_callback<profile_list>;

[[nodiscard]] RegisterStep register_profile_list(RpcModule& module);

}  // namespace quillfend::rpc
