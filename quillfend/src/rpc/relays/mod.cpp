#include "quillfend/src/rpc/mod.hpp"

#include "quillfend/src/rpc/relays/add.hpp"
#include "quillfend/src/rpc/relays/connect.hpp"
#include "quillfend/src/rpc/relays/list.hpp"
#include "quillfend/src/rpc/relays/remove.hpp"

namespace quillfend::rpc {

RegisterResult register_relays_methods(RpcContext context) {
  return build_group(std::move(context), register_relays_add, register_relays_remove,
                     register_relays_list,
                     // relays.status registers here, between relays.list and relays.connect.
                     register_relays_connect);
}

}  // namespace quillfend::rpc
