/*
 * Handles events.listing.publish: reads the listing, writes it as the content of a
 * classified-listing event with the caller's tags, and hands the event to the shared publish step.
 */
#include "quillfend/src/rpc/events/listing/publish.hpp"

#include "nostr/src/events/mod.hpp"
#include "quillfend/src/rpc/events/event_publish.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillkit/nostrclient/kinds.hpp"

namespace quillfend::rpc {

boost::asio::awaitable<RpcResult> listing_publish(std::string params, const RpcContext& context) {
  // Relays are tested first, so without relays even bad parameters answer no_relays.
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto request = read_params<PublishListingParams>(params);
  if (!request) co_return std::unexpected(std::move(request.error()));

  // Tags that were left out become an empty tag list.
  auto builder = nostr::build_event_with_tags(
      quillkit::nostrclient::kinds::kClassifiedListing,
      records::serialize_listing(request->listing),
      std::move(request->tags).value_or(quillkit::nostrclient::Tags{}));
  co_return co_await publish_and_answer(context, std::move(builder), "listing");
}

RegisterStep register_listing_publish(RpcModule& module) {
  return module.register_async_method("events.listing.publish", listing_publish_callback);
}

}  // namespace quillfend::rpc
