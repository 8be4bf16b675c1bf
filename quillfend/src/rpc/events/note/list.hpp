#pragma once

// events.note.list: the kind-1 notes of some authors, by default the daemon's own, as the
// relays hold them, newest first.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

// Both fields may be left out, also at the end of the array form: [] and [authors] read.
struct ListNotesParams {
  // npub or hex texts; absent means the daemon's own key, an empty list names no author.
  std::optional<std::vector<std::string>> authors;
  // At most this many notes, the newest; 50 when absent.
  std::optional<std::uint64_t> limit;

  static constexpr auto json_shape() {
    using namespace quillkit::json;
    return record("ListNotesParams", field("authors", &ListNotesParams::authors).or_default(),
                  field("limit", &ListNotesParams::limit).or_default());
  }
};

// {"notes": [event item, ...]}. Unreadable parameters are answered as if none had been sent.
[[nodiscard]] boost::asio::awaitable<RpcBoundedResult> note_list(std::string params,
                                                                 const RpcContext& context);

inline constexpr auto note_list_callback = rpc_callback<note_list>;

[[nodiscard]] RegisterStep register_note_list(RpcModule& module);

}  // namespace quillfend::rpc
