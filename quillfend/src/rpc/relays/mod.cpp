#include "quillfend/src/rpc/mod.hpp"

namespace quillfend::rpc {

RegisterResult register_relays_methods(RpcContext context) {
  return build_group(std::move(context));
}

}  // namespace quillfend::rpc
