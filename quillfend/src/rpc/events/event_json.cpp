/*
 * Turns client results into the JSON values the event methods answer with: a publish result
 * becomes an object of failed pairs, the event id and sent URLs, and an event becomes an item of
 * hex keys, content, numbers and tag arrays. The URL and tag flattening helpers feed both
 * builders, and note_item_floor gives the list methods a lower bound on an item's written length
 * for their byte budget.
 */
#include "quillfend/src/rpc/events/event_json.hpp"

namespace quillfend::rpc {
namespace {

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;

// Takes the texts by value so that each one is moved into the array, not copied.
json::Value strings_to_json(std::vector<std::string> texts) {
  json::Array items;
  items.reserve(texts.size());
  for (auto& text : texts)
    items.emplace_back(std::move(text));
  return json::Value(std::move(items));
}

}  // namespace

// Members are emplaced as failed, id, sent, which is the ascending byte order the value form asks
// for.
json::Value publish_result_to_json(nostr::PublishResult result) {
  json::Array failed;
  for (auto& [url, reason] : collect_failed_relays(std::move(result.failed))) {
    failed.emplace_back(json::Array{json::Value(std::move(url)), json::Value(std::move(reason))});
  }
  json::Object object;
  object.emplace("failed", std::move(failed));
  object.emplace("id", result.id.to_hex());
  object.emplace("sent", strings_to_json(collect_sent_relays(std::move(result.sent))));
  return json::Value(std::move(object));
}

std::vector<std::string> collect_sent_relays(std::vector<nc::RelayUrl> sent) {
  std::vector<std::string> urls;
  urls.reserve(sent.size());
  for (const auto& url : sent)
    urls.push_back(url.to_string());
  return urls;
}

std::vector<std::pair<std::string, std::string>> collect_failed_relays(
    std::vector<std::pair<nc::RelayUrl, std::string>> failed) {
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(failed.size());
  for (auto& [url, reason] : failed)
    pairs.emplace_back(url.to_string(), std::move(reason));
  return pairs;
}

// The kind is widened to an unsigned 64-bit number before it goes in, and each tag becomes an
// array of its strings.
json::Value note_event_to_json(nc::Event event) {
  json::Array tags;
  tags.reserve(event.tags.size());
  for (auto& tag : event_tags_to_strings(event.tags))
    tags.push_back(strings_to_json(std::move(tag)));
  json::Object item;
  item.emplace("author", event.pubkey.to_hex());
  item.emplace("content", std::move(event.content));
  item.emplace("created_at", event.created_at);
  item.emplace("id", event.id.to_hex());
  item.emplace("kind", static_cast<std::uint64_t>(event.kind));
  item.emplace("sig", event.sig.to_hex());
  item.emplace("tags", std::move(tags));
  return json::Value(std::move(item));
}

// Example: a tag ["t","x"] adds 2 for its brackets and 1+2 for each text with its quotes, 8 in
// all, while the written ["t","x"] is 9 with its comma. Each left-out comma keeps the sum at or
// below the real length.
std::size_t note_item_floor(const nc::Event& event) {
  constexpr std::string_view kEmptyItem =
      R"({"author":"","content":"","created_at":0,"id":"","kind":0,"sig":"","tags":[]})";
  constexpr std::size_t kHexDigits = 64 + 64 + 128;  // author, id, sig
  std::size_t size = kEmptyItem.size() + kHexDigits + event.content.size();
  for (const auto& tag : event.tags) {
    size += 2;  // [], the commas left out
    for (const auto& text : tag)
      size += text.size() + 2;
  }
  return size;
}

std::vector<std::vector<std::string>> event_tags_to_strings(const nc::Tags& tags) {
  return {tags.begin(), tags.end()};
}

}  // namespace quillfend::rpc
