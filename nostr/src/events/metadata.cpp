/*
 * Converts a stored profile into the client library's metadata record and finds the newest kind-0
 * event of a key. Conversion copies the text fields and sends each URL field through the
 * absolute-URL parser, keeping the parser's serialisation. The fetch asks a store query first and
 * the client's relays second, then passes both result lists through keep_newest in that order,
 * which decides ties.
 */
#include "nostr/src/events/metadata.hpp"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "quillkit/nostrclient/filter.hpp"
#include "quillkit/nostrclient/kinds.hpp"
#include "quillkit/url/url.hpp"

namespace quillfend::nostr {

namespace {

using quillkit::nostrclient::Event;
namespace dr = quillkit::debugrender;

// Leaves `out` absent when `text` is; false when the text is not an absolute URL.
bool normalise_url(const std::optional<std::string>& text, std::optional<std::string>& out) {
  // An absent field is not an error and leaves `out` untouched.
  if (!text) return true;
  auto url = quillkit::url::parse(*text);
  if (!url) return false;
  out = url->href();
  return true;
}

// One pass, one event kept: a later event replaces it only when strictly newer.
void keep_newest(std::optional<Event>& kept, std::vector<Event>& events) {
  for (Event& event : events) {
    if (event.kind != quillkit::nostrclient::kinds::kMetadata) continue;
    // Strictly newer only: on equal created_at the event seen first stays. Kept events are moved
    // out of `events`.
    if (!kept || event.created_at > kept->created_at) kept = std::move(event);
  }
}

}  // namespace

std::string ProfileMetadataError::message() const {
  return "invalid URL for " + field_ + ": " + value_;
}

dr::Node ProfileMetadataError::debug_node() const {
  return dr::Node::record(
      "InvalidUrl", {{"field", dr::Node::quoted(field_)}, {"value", dr::Node::quoted(value_)}});
}

std::expected<quillkit::nostrclient::Metadata, ProfileMetadataError> profile_to_metadata(
    const records::QuillfenProfile& profile) {
  quillkit::nostrclient::Metadata metadata;
  metadata.name = profile.name;
  metadata.display_name = profile.display_name;
  metadata.about = profile.about;
  const struct {
    std::string_view field;
    const std::optional<std::string>& text;
    std::optional<std::string>& out;
  } urls[] = {{"website", profile.website, metadata.website},
              {"picture", profile.picture, metadata.picture},
              {"banner", profile.banner, metadata.banner}};
  for (const auto& url : urls) {
    if (!normalise_url(url.text, url.out)) {
      // normalise_url fails only on present text, so `*url.text` is set here; URL fields already
      // written are dropped along with `metadata`.
      return std::unexpected(ProfileMetadataError::invalid_url(std::string(url.field), *url.text));
    }
  }
  metadata.nip05 = profile.nip05;
  metadata.lud06 = profile.lud06;
  metadata.lud16 = profile.lud16;
  return metadata;
}

boost::asio::awaitable<std::expected<std::optional<Event>, NostrClientError>> fetch_latest_metadata(
    quillkit::nostrclient::Client client, quillkit::nostrclient::PublicKey author,
    std::chrono::milliseconds timeout) {
  // The lambda copies `client` before the call below moves it.
  StoreQuery store = [client](const quillkit::nostrclient::Filter& filter) {
    return client.seen_ids().query(filter);
  };
  return fetch_latest_metadata(std::move(client), author, timeout, std::move(store));
}

boost::asio::awaitable<std::expected<std::optional<Event>, NostrClientError>> fetch_latest_metadata(
    quillkit::nostrclient::Client client, quillkit::nostrclient::PublicKey author,
    std::chrono::milliseconds timeout, StoreQuery store) {
  quillkit::nostrclient::Filter filter;
  filter.author(author).kind(quillkit::nostrclient::kinds::kMetadata);
  auto stored = store(filter);
  if (!stored) {
    // A store failure ends the fetch before any relay is asked.
    co_return std::unexpected(NostrClientError::from_store(stored.error()));
  }
  auto fetched = co_await client.fetch_events(std::move(filter), timeout);
  if (!fetched) {
    co_return std::unexpected(NostrClientError::from_client(fetched.error()));
  }
  std::optional<Event> newest;
  // Store first: a stored event at created_at 100 beats a relay event that is also at 100.
  keep_newest(newest, *stored);
  keep_newest(newest, *fetched);
  co_return newest;
}

}  // namespace quillfend::nostr
