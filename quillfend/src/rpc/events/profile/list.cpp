/*
 * Handles events.profile.list: fetches the newest metadata event of the daemon's own key and
 * answers with one profile item. profile_item fills the author members from the key alone. It then
 * reads the event content twice, as free JSON and as a profile, and each read nulls only its own
 * member when it fails.
 */
#include "quillfend/src/rpc/events/profile/list.hpp"

#include "nostr/src/events/metadata.hpp"
#include "nostr/src/relays.hpp"
#include "records/src/profile.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;

// A content that does not read is not the caller's fault: the member is null and nothing more.
json::Value content_as_json(const std::string& content) {
  auto value = json::parse(content);
  return value ? std::move(*value) : json::Value();
}

json::Value content_as_profile(const std::string& content) {
  auto profile = records::deserialize_profile(content);
  return profile ? records::serialize_profile(*profile) : json::Value();
}

json::Value profile_item(const nc::PublicKey& author, std::optional<nc::Event> event) {
  json::Object item;
  item.emplace("author_hex", author.to_hex());
  item.emplace("author_npub", nostr::pubkey_to_npub(author));
  if (!event) {
    for (const char* member :
         {"content", "created_at", "event_id", "metadata_json", "quillfen_profile"})
      item.emplace(member, json::Value());
    return json::Value(std::move(item));
  }
  // Both reads use the content before it is moved into the item at the end; moving it first would
  // hand them a moved-from string.
  item.emplace("metadata_json", content_as_json(event->content));
  item.emplace("quillfen_profile", content_as_profile(event->content));
  item.emplace("created_at", event->created_at);
  item.emplace("event_id", event->id.to_hex());
  item.emplace("content", std::move(event->content));
  return json::Value(std::move(item));
}

}  // namespace

// The params are ignored, so any text, even unreadable text, gets the same answer.
boost::asio::awaitable<RpcResult> profile_list(std::string /*params*/, const RpcContext& context) {
  if (!has_relays(context)) co_return std::unexpected(RpcError::no_relays());
  auto latest = co_await nostr::fetch_latest_metadata(context.client, context.own_pubkey,
                                                      nostr::kMetadataFetchTimeout);
  // A failed fetch fails the whole call, with the client's message after "metadata fetch failed:
  // ".
  if (!latest)
    co_return std::unexpected(
        RpcError::other("metadata fetch failed: " + latest.error().message()));

  json::Object result;
  result.emplace("profiles", json::Array{profile_item(context.own_pubkey, std::move(*latest))});
  co_return json::Value(std::move(result));
}

RegisterStep register_profile_list(RpcModule& module) {
  return module.register_async_method("events.profile.list", profile_list_callback);
}

}  // namespace quillfend::rpc
