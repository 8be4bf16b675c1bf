/*
 * Builds the note group's table on its own copy of the context; any failed registration yields no
 * table.
 */
#include "quillfend/src/rpc/events/note/mod.hpp"

#include "quillfend/src/rpc/events/note/list.hpp"
#include "quillfend/src/rpc/events/note/publish.hpp"

namespace quillfend::rpc {

RegisterResult register_note_methods(RpcContext context) {
  return build_group(std::move(context), register_note_list, register_note_publish);
}

}  // namespace quillfend::rpc
