#include "quillfend/src/rpc/events/listing/list.hpp"

#include <algorithm>

#include "quillfend/src/rpc/events/event_json.hpp"
#include "quillfend/src/rpc/events/event_list.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillkit/nostrclient/kinds.hpp"
#include "records/src/listing.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillkit::json;

constexpr std::uint64_t kDefaultLimit = 50;
// Listings are large next to notes: the cap bounds what one call can make the relays send.
constexpr std::uint64_t kMaxLimit = 1000;

}  // namespace

boost::asio::awaitable<RpcBoundedResult> listing_list(std::string params,
                                                      const RpcContext& context) {
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto request = read_params_or_default<ListListingParams>(params);
  // A named query: g++ 12 destroys a temporary of a co_await expression twice.
  const AuthoredQuery query{.kind = quillkit::nostrclient::kinds::kClassifiedListing,
                            .limit = std::min(request.limit.value_or(kDefaultLimit), kMaxLimit),
                            .authors = std::move(request.authors)};
  co_return co_await list_authored_events(context, query, "listings", listing_event_to_json,
                                          listing_item_floor);
}

RegisterStep register_listing_list(RpcModule& module) {
  return module.register_async_method("events.listing.list", listing_list_callback);
}

json::Value listing_event_to_json(quillkit::nostrclient::Event event) {
  // Relays hold whatever others published under this kind: a content that is no listing is
  // shown as null, never a reason to drop the event or fail the call.
  auto listing = records::deserialize_listing(event.content);
  json::Value item = note_event_to_json(std::move(event));
  item.as_object().emplace("listing",
                           listing ? records::serialize_listing_value(*listing) : json::Value());
  return item;
}

std::size_t listing_item_floor(const quillkit::nostrclient::Event& event) {
  // An object is never shorter than {}, which is shorter than null.
  constexpr std::string_view kShortestListing = R"(,"listing":{})";
  return note_item_floor(event) + kShortestListing.size();
}

}  // namespace quillfend::rpc
