/*
 * Signs and sends a built event through the shared client and turns the outcome into the publish
 * result object, or into one Other error that names the event by `what`.
 */
#include "quillfend/src/rpc/events/event_publish.hpp"

#include <fmt/format.h>

#include "nostr/src/client.hpp"
#include "quillfend/src/rpc/events/event_json.hpp"

namespace quillfend::rpc {

boost::asio::awaitable<RpcResult> publish_and_answer(const RpcContext& context,
                                                     quillkit::nostrclient::EventBuilder builder,
                                                     std::string_view what) {
  auto published = co_await nostr::publish_event(context.client, std::move(builder));
  if (!published) {
    // With what = "note" this reads "failed to publish note: " followed by the client's message.
    co_return std::unexpected(RpcError::other(
        fmt::format("failed to publish {}: {}", what, published.error().message())));
  }
  co_return publish_result_to_json(std::move(*published));
}

}  // namespace quillfend::rpc
