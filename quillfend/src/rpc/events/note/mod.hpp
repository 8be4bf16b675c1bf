#pragma once

// The note group: events.note.list and events.note.publish, registered in this order.

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/method.hpp"

namespace quillfend::rpc {

[[nodiscard]] RegisterResult register_note_methods(RpcContext context);

}  // namespace quillfend::rpc
