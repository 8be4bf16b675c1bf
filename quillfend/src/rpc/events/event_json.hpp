#pragma once

// The JSON shapes that every event method shares: the publish result object that the publish
// methods answer with, and the event item that stands for one fetched event in a list result.
// Both are value-form objects, so their members are written in ascending byte order.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "nostr/src/client.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/relay_url.hpp"

namespace quillfend::rpc {

// {"failed": [[url, reason], ...], "id": hex, "sent": [url, ...]}, relays in the order the
// result holds them, each URL in its written form.
[[nodiscard]] quillkit::json::Value publish_result_to_json(nostr::PublishResult result);

// The written form of each relay that accepted the event.
[[nodiscard]] std::vector<std::string> collect_sent_relays(
    std::vector<quillkit::nostrclient::RelayUrl> sent);
// (written form, reason) for each relay that did not accept the event; reasons unchanged.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> collect_failed_relays(
    std::vector<std::pair<quillkit::nostrclient::RelayUrl, std::string>> failed);

// {"author", "content", "created_at", "id", "kind", "sig", "tags"}: keys, ids and signatures in
// lower-case hex, the content unchanged, every tag as the array of all its texts. The result is
// an object, so a list method may add members of its own.
[[nodiscard]] quillkit::json::Value note_event_to_json(quillkit::nostrclient::Event event);

// The length of the event's item with its content and tag texts written as they are and numbers
// of one digit: escapes and longer numbers only lengthen the written item.
[[nodiscard]] std::size_t note_item_floor(const quillkit::nostrclient::Event& event);

// Each tag as the list of all its texts, name first, in the event's order.
[[nodiscard]] std::vector<std::vector<std::string>> event_tags_to_strings(
    const quillkit::nostrclient::Tags& tags);

}  // namespace quillfend::rpc
