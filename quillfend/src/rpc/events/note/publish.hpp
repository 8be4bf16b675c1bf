#pragma once

// events.note.publish: a kind-1 note signed by the daemon's identity, sent to every relay.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"

namespace quillfend::rpc {

// The array form may leave `tags` out: ["text"] reads, [] does not.
struct PublishNoteParams {
  // Published byte for byte; only a content of nothing but white space is refused.
  std::string content;
  // One inner list per tag, name first; empty inner lists are dropped.
  std::optional<std::vector<std::vector<std::string>>> tags;

  static constexpr auto json_shape() {
    using namespace quillkit::json;
    return record("PublishNoteParams", field("content", &PublishNoteParams::content),
                  field("tags", &PublishNoteParams::tags).or_default());
  }
};

// The publish result object; relays that refused the note are in `failed`, not an error.
[[nodiscard]] boost::asio::awaitable<RpcResult> note_publish(std::string params,
                                                             const RpcContext& context);

inline constexpr auto note_publish_callback = rpc_callback<note_publish>;

[[nodiscard]] RegisterStep register_note_publish(RpcModule& module);

}  // namespace quillfend::rpc
