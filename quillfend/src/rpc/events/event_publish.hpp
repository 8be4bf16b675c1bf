#pragma once

// What every publish method does once it has built its event: sign and send it through the
// shared client and answer with the publish result object.

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/nostrclient/event_builder.hpp"

namespace quillfend::rpc {

// The publish result object; relays that refused the event are in `failed`, not an error. A
// failure of the operation as a whole is Other, "failed to publish {what}: {reason}".
[[nodiscard]] boost::asio::awaitable<RpcResult> publish_and_answer(
    const RpcContext& context, quillkit::nostrclient::EventBuilder builder, std::string_view what);

}  // namespace quillfend::rpc
