/*
 * Handles events.note.publish: reads content and optional tags, refuses blank content, and
 * publishes a text note through the shared publish step.
 */
#include "quillfend/src/rpc/events/note/publish.hpp"

#include "core/src/white_space.hpp"
#include "nostr/src/events/mod.hpp"
#include "quillfend/src/rpc/events/event_publish.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillkit/nostrclient/kinds.hpp"

namespace quillfend::rpc {

boost::asio::awaitable<RpcResult> note_publish(std::string params, const RpcContext& context) {
  // Relays are tested before the parameters, so without relays even a bad request answers
  // no_relays.
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto note = read_params<PublishNoteParams>(params);
  if (!note) co_return std::unexpected(std::move(note.error()));
  // The test only refuses a blank note; what is published keeps its white space.
  if (core::is_blank(note->content))
    co_return std::unexpected(RpcError::invalid_params("content must not be empty"));

  // The content is moved unchanged into the builder, and tags that were left out become an empty
  // list.
  auto builder = nostr::build_event_with_tags(
      quillkit::nostrclient::kinds::kTextNote, std::move(note->content),
      std::move(note->tags).value_or(quillkit::nostrclient::Tags{}));
  co_return co_await publish_and_answer(context, std::move(builder), "note");
}

RegisterStep register_note_publish(RpcModule& module) {
  return module.register_async_method("events.note.publish", note_publish_callback);
}

}  // namespace quillfend::rpc
