/*
 * Turns a method's kind, limit and optional author list into a relay filter, then fetches the
 * matching events through the context's client. Authors that cannot be parsed become
 * invalid-params errors. A failed fetch becomes a server error.
 */
#include "quillfend/src/rpc/events/authored_fetch.hpp"

#include <chrono>

#include "nostr/src/relays.hpp"

namespace quillfend::rpc {
namespace {

namespace nc = quillfen::nostrclient;

// A fetch returns what the relays sent by then: a relay that never finishes cannot stall the
// call.
constexpr std::chrono::milliseconds kFetchTimeout = std::chrono::seconds(10);

std::expected<nc::Filter, RpcError> authored_filter(
    const RpcContext& context, std::uint16_t kind, std::uint64_t limit,
    const std::optional<std::vector<std::string>>& authors) {
  nc::Filter filter;
  filter.kind(kind);
  filter.limit = limit;
  // Only an absent list selects the identity's own key; an empty list takes the parse path below.
  if (!authors) {
    filter.author(context.own_pubkey);
    return filter;
  }
  auto keys = nostr::parse_pubkeys(*authors);
  // Any rejected author fails the whole call, and the parser's reason follows the prefix.
  if (!keys)
    return std::unexpected(RpcError::invalid_params("invalid author: " + keys.error().message()));
  for (const auto& key : *keys)
    filter.author(key);
  return filter;
}

}  // namespace

boost::asio::awaitable<std::expected<std::vector<nc::Event>, RpcError>> fetch_authored_events(
    const RpcContext& context, std::uint16_t kind, std::uint64_t limit,
    const std::optional<std::vector<std::string>>& authors) {
  auto filter = authored_filter(context, kind, limit, authors);
  if (!filter) co_return std::unexpected(std::move(filter.error()));
  // fetch_events is called on a local copy, since the context is only reachable as const here.
  auto client = context.client;
  auto events = co_await client.fetch_events(std::move(*filter), kFetchTimeout);
  if (!events)
    co_return std::unexpected(RpcError::other("fetch failed: " + events.error().message));
  co_return std::move(*events);
}

}  // namespace quillfend::rpc
