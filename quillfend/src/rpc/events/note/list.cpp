#include "quillfend/src/rpc/events/note/list.hpp"

#include <chrono>

#include "nostr/src/relays.hpp"
#include "quillfend/src/rpc/events/event_json.hpp"
#include "quillfend/src/rpc/params.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillfen::json;
namespace nc = quillfen::nostrclient;

constexpr std::uint16_t kTextNote = 1;
constexpr std::uint64_t kDefaultLimit = 50;
// A fetch returns what the relays sent by then: a relay that never finishes cannot stall the
// call.
constexpr std::chrono::milliseconds kFetchTimeout = std::chrono::seconds(10);

std::expected<nc::Filter, RpcError> notes_filter(const ListNotesParams& params,
                                                 const RpcContext& context) {
  nc::Filter filter;
  filter.kind(kTextNote);
  filter.limit = params.limit.value_or(kDefaultLimit);
  if (!params.authors) {
    filter.author(context.own_pubkey);
    return filter;
  }
  auto keys = nostr::parse_pubkeys(*params.authors);
  if (!keys)
    return std::unexpected(RpcError::invalid_params("invalid author: " + keys.error().message()));
  for (const auto& key : *keys)
    filter.author(key);
  return filter;
}

}  // namespace

boost::asio::awaitable<RpcResult> note_list(std::string params, const RpcContext& context) {
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto filter = notes_filter(read_params_or_default<ListNotesParams>(params), context);
  if (!filter) co_return std::unexpected(std::move(filter.error()));

  // The context is shared read-only; a copy of the client is a handle on the same relays.
  auto client = context.client;
  auto events = co_await client.fetch_events(std::move(*filter), kFetchTimeout);
  if (!events)
    co_return std::unexpected(RpcError::other("fetch failed: " + events.error().message));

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
