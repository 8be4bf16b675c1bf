#include "quillfend/src/rpc/events/note/list.hpp"

#include "quillfend/src/rpc/events/authored_fetch.hpp"
#include "quillfend/src/rpc/events/event_json.hpp"
#include "quillfend/src/rpc/params.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillfen::json;

constexpr std::uint16_t kTextNote = 1;
constexpr std::uint64_t kDefaultLimit = 50;

}  // namespace

boost::asio::awaitable<RpcResult> note_list(std::string params, const RpcContext& context) {
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  const auto request = read_params_or_default<ListNotesParams>(params);
  auto events = co_await fetch_authored_events(
      context, kTextNote, request.limit.value_or(kDefaultLimit), request.authors);
  if (!events) co_return std::unexpected(std::move(events.error()));

  json::Array notes;
  notes.reserve(events->size());
  for (auto& event : *events)
    notes.push_back(note_event_to_json(std::move(event)));
  json::Object result;
  result.emplace("notes", std::move(notes));
  co_return json::Value(std::move(result));
}

RegisterStep register_note_list(RpcModule& module) {
  return module.register_async_method("events.note.list", note_list_callback);
}

}  // namespace quillfend::rpc
