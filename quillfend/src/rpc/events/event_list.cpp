/*
 * Fetches one query's events under a time limit and a byte budget and answers with them as items
 * under one member. authored_filter turns the query into a relay filter and fails before any fetch
 * when an author text is not a key. list_authored_events then fetches and builds the result, or
 * reports ResultTooBig when the fetch ran over the budget.
 */
#include "quillfend/src/rpc/events/event_list.hpp"

#include <chrono>

#include "nostr/src/relays.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;

// A fetch returns what the relays sent by then: a relay that never finishes cannot stall the
// call.
constexpr std::chrono::milliseconds kFetchTimeout = std::chrono::seconds(10);

std::expected<nc::Filter, RpcError> authored_filter(const RpcContext& context,
                                                    const AuthoredQuery& query) {
  nc::Filter filter;
  filter.kind(query.kind);
  filter.limit = query.limit;
  // Only an absent list falls back to the own key; a present but empty list adds no author.
  if (!query.authors) {
    filter.author(context.own_pubkey);
    return filter;
  }
  // All texts are parsed as one batch, and its error fails the whole call as bad parameters.
  auto keys = nostr::parse_pubkeys(*query.authors);
  if (!keys)
    return std::unexpected(RpcError::invalid_params("invalid author: " + keys.error().message()));
  for (const auto& key : *keys)
    filter.author(key);
  return filter;
}

}  // namespace

boost::asio::awaitable<RpcBoundedResult> list_authored_events(const RpcContext& context,
                                                              const AuthoredQuery& query,
                                                              std::string_view member,
                                                              EventItem to_item, ItemFloor floor) {
  auto filter = authored_filter(context, query);
  if (!filter) co_return std::unexpected(std::move(filter.error()));
  // Whatever the limit, no more events are kept than one response can carry.
  nc::FetchBudget budget{kMaxResponseBytes, floor};
  auto fetched =
      co_await context.client.fetch_events(std::move(*filter), kFetchTimeout, std::move(budget));
  if (!fetched)
    co_return std::unexpected(RpcError::other("fetch failed: " + fetched.error().message()));
  // Over budget, no item is built: the method answers with the server's too-big error, as the full
  // result would have.
  if (fetched->over_budget) co_return ResultTooBig{};

  json::Array items;
  items.reserve(fetched->events.size());
  for (auto& event : fetched->events)
    items.push_back(to_item(std::move(event)));
  json::Object result;
  result.emplace(std::string(member), std::move(items));
  co_return json::Value(std::move(result));
}

}  // namespace quillfend::rpc
