/*
 * Handles events.note.list: reads optional authors and limit, falling back to defaults when
 * unreadable, and lists text notes through the shared authored-list step.
 */
#include "quillfend/src/rpc/events/note/list.hpp"

#include "quillfend/src/rpc/events/event_json.hpp"
#include "quillfend/src/rpc/events/event_list.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillkit/nostrclient/kinds.hpp"

namespace quillfend::rpc {
namespace {

// Unlike listings, notes have this default but no upper cap on the limit.
constexpr std::uint64_t kDefaultLimit = 50;

}  // namespace

boost::asio::awaitable<RpcBoundedResult> note_list(std::string params, const RpcContext& context) {
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto request = read_params_or_default<ListNotesParams>(params);
  // A named query: g++ 12 destroys a temporary of a co_await expression twice.
  const AuthoredQuery query{.kind = quillkit::nostrclient::kinds::kTextNote,
                            .limit = request.limit.value_or(kDefaultLimit),
                            .authors = std::move(request.authors)};
  // The item writer and its floor must describe the same item, or the budget would not bound the
  // built result.
  co_return co_await list_authored_events(context, query, "notes", note_event_to_json,
                                          note_item_floor);
}

RegisterStep register_note_list(RpcModule& module) {
  return module.register_async_method("events.note.list", note_list_callback);
}

}  // namespace quillfend::rpc
