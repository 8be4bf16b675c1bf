#pragma once

// events.listing.list: the kind-30402 listings of some authors, by default the daemon's own, as
// the relays hold them, newest first, each content read back into a listing where it is one.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event.hpp"

namespace quillfend::rpc {

// Both fields may be left out, also at the end of the array form: [] and [authors] read.
struct ListListingParams {
  // npub or hex texts; absent means the daemon's own key, an empty list names no author.
  std::optional<std::vector<std::string>> authors;
  // At most this many listings, the newest; 50 when absent and never more than 1000.
  std::optional<std::uint64_t> limit;

  static constexpr auto json_shape() {
    using namespace quillkit::json;
    return record("ListListingParams", field("authors", &ListListingParams::authors).or_default(),
                  field("limit", &ListListingParams::limit).or_default());
  }
};

// {"listings": [listing item, ...]}. Unreadable parameters are answered as if none had been
// sent; an event whose content is no listing is still listed.
[[nodiscard]] boost::asio::awaitable<RpcBoundedResult> listing_list(std::string params,
                                                                    const RpcContext& context);

inline constexpr auto listing_list_callback = rpc_callback<listing_list>;

[[nodiscard]] RegisterStep register_listing_list(RpcModule& module);

// The event item with one more member, `listing`: the content in the listing's value form, or
// null when the content does not read as a listing. The content itself is kept unchanged.
[[nodiscard]] quillkit::json::Value listing_event_to_json(quillkit::nostrclient::Event event);
// The note item's floor with the `listing` member as short as it can be written.
[[nodiscard]] std::size_t listing_item_floor(const quillkit::nostrclient::Event& event);

}  // namespace quillfend::rpc
