#pragma once

// events.listing.publish: a listing as a new kind-30402 event signed by the daemon's identity,
// sent to every relay.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"
#include "records/src/listing.hpp"

namespace quillfend::rpc {

// The array form may leave `tags` out: [listing] reads, [] does not.
struct PublishListingParams {
  // Any fault inside the listing is a fault of the whole parameters.
  records::QuillfenListing listing;
  // The event's tags, exactly as given: the listing's d_tag does not become a "d" tag.
  std::optional<std::vector<std::vector<std::string>>> tags;

  static constexpr auto json_shape() {
    using namespace quillkit::json;
    return record("PublishListingParams", field("listing", &PublishListingParams::listing),
                  field("tags", &PublishListingParams::tags).or_default());
  }
};

// The publish result object; relays that refused the listing are in `failed`, not an error.
[[nodiscard]] boost::asio::awaitable<RpcResult> listing_publish(std::string params,
                                                                const RpcContext& context);

inline constexpr auto listing_publish_callback = rpc_callback<listing_publish>;

[[nodiscard]] RegisterStep register_listing_publish(RpcModule& module);

}  // namespace quillfend::rpc
