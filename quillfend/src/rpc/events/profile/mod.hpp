#pragma once

// The profile group: events.profile.list and events.profile.publish, registered in this order.

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/method.hpp"

namespace quillfend::rpc {

[[nodiscard]] RegisterResult register_profile_methods(RpcContext context);

}  // namespace quillfend::rpc
