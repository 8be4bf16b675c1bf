/*
 * Handles events.profile.publish: reads a profile, converts it to metadata and publishes that as
 * the daemon's metadata event through the shared publish step.
 */
#include "quillfend/src/rpc/events/profile/publish.hpp"

#include "nostr/src/events/metadata.hpp"
#include "quillfend/src/rpc/events/event_publish.hpp"
#include "quillfend/src/rpc/params.hpp"

namespace quillfend::rpc {

boost::asio::awaitable<RpcResult> profile_publish(std::string params, const RpcContext& context) {
  // Relays are tested before the parameters are read.
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto read = read_params<PublishProfileParams>(params);
  if (!read) co_return std::unexpected(std::move(read.error()));
  auto metadata = nostr::profile_to_metadata(read->profile);
  // A failed conversion answers as bad parameters carrying the converter's message, before
  // anything is sent.
  if (!metadata) co_return std::unexpected(RpcError::invalid_params(metadata.error().message()));

  co_return co_await publish_and_answer(
      context, quillkit::nostrclient::EventBuilder::metadata(*metadata), "metadata");
}

RegisterStep register_profile_publish(RpcModule& module) {
  return module.register_async_method("events.profile.publish", profile_publish_callback);
}

}  // namespace quillfend::rpc
