#pragma once

// The listing group: events.listing.list and events.listing.publish, registered in this order.

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/method.hpp"

namespace quillfend::rpc {

[[nodiscard]] RegisterResult register_listing_methods(RpcContext context);

}  // namespace quillfend::rpc
