#pragma once

// What every list method does once it has its parameters: fetch one kind, at most `limit`
// events, of the authors the caller named or, when the caller named none, of the daemon's own
// key, and answer with the events as items under one member, newest first.

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event.hpp"

namespace quillfend::rpc {

struct AuthoredQuery {
  std::uint16_t kind = 0;
  std::uint64_t limit = 0;
  // npub or hex texts; an empty list names no author at all rather than falling back to the
  // own key.
  std::optional<std::vector<std::string>> authors;
};

using EventItem = quillkit::json::Value (*)(quillkit::nostrclient::Event event);
// Never longer than the event's written item: what the fetch keeps is bounded by it, and a result
// that passes the response bound by it is known to be too big without being built.
using ItemFloor = std::size_t (*)(const quillkit::nostrclient::Event& event);

// {member: [item, ...]}. The query is borrowed until the call ends. The first author text that is
// not a key fails the call before anything is fetched.
[[nodiscard]] boost::asio::awaitable<RpcBoundedResult> list_authored_events(
    const RpcContext& context, const AuthoredQuery& query, std::string_view member,
    EventItem to_item, ItemFloor floor);

}  // namespace quillfend::rpc
