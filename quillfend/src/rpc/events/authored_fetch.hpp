#pragma once

// The fetch behind every list method: one kind, at most `limit` events, newest first, of the
// authors the caller named or, when the caller named none, of the daemon's own key.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "quillfen/nostrclient/event.hpp"
#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/error.hpp"

namespace quillfend::rpc {

// `authors` holds npub or hex texts; an empty list names no author at all rather than falling
// back to the own key. The first text that is not a key fails the call before anything is
// fetched.
[[nodiscard]] boost::asio::awaitable<
    std::expected<std::vector<quillfen::nostrclient::Event>, RpcError>>
fetch_authored_events(const RpcContext& context, std::uint16_t kind, std::uint64_t limit,
                      const std::optional<std::vector<std::string>>& authors);

}  // namespace quillfend::rpc
