/*
 * Builds the listing group's method table on its own copy of the context; a failed registration
 * yields no table.
 */
#include "quillfend/src/rpc/events/listing/mod.hpp"

#include "quillfend/src/rpc/events/listing/list.hpp"
#include "quillfend/src/rpc/events/listing/publish.hpp"

namespace quillfend::rpc {

RegisterResult register_listing_methods(RpcContext context) {
  return build_group(std::move(context), register_listing_list, register_listing_publish);
}

}  // namespace quillfend::rpc
