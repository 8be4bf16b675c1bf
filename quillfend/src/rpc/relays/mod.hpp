#pragma once

// The relays group: relays.add, relays.remove, relays.list, relays.status and relays.connect,
// registered in this order.

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/method.hpp"

namespace quillfend::rpc {

[[nodiscard]] RegisterResult register_relays_methods(RpcContext context);

}  // namespace quillfend::rpc
