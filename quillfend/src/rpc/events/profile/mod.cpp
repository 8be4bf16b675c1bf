/*
 * Builds the profile group's method table on its own copy of the context; a failed registration
 * yields no table.
 */
#include "quillfend/src/rpc/events/profile/mod.hpp"

#include "quillfend/src/rpc/events/profile/list.hpp"
#include "quillfend/src/rpc/events/profile/publish.hpp"

namespace quillfend::rpc {

RegisterResult register_profile_methods(RpcContext context) {
  return build_group(std::move(context), register_profile_list, register_profile_publish);
}

}  // namespace quillfend::rpc
