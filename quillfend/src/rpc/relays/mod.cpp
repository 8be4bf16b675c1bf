/*
 * Builds the relays group on its own copy of the context, passing build_group the five
 * registration steps in the order add, remove, list, status, connect.
 */
#include "quillfend/src/rpc/relays/mod.hpp"

#include "quillfend/src/rpc/relays/add.hpp"
#include "quillfend/src/rpc/relays/connect.hpp"
#include "quillfend/src/rpc/relays/list.hpp"
#include "quillfend/src/rpc/relays/remove.hpp"
#include "quillfend/src/rpc/relays/status.hpp"

namespace quillfend::rpc {

RegisterResult register_relays_methods(RpcContext context) {
  return build_group(std::move(context), register_relays_add, register_relays_remove,
                     register_relays_list, register_relays_status, register_relays_connect);
}

}  // namespace quillfend::rpc
