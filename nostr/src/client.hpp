#pragma once

// Publishing through the Nostr client, and the error that the access layer's client operations
// return.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/net/client.hpp"
#include "quillkit/nostrclient/relay_url.hpp"
#include "quillkit/nostrclient/seen_ids.hpp"

namespace quillfend::nostr {

struct NostrClientError {
  struct Client {
    quillkit::nostrclient::ClientError error;
  };
  struct Database {
    quillkit::nostrclient::StoreError error;
  };
  std::variant<Client, Database> kind;

  // Named so that `transform_error` can take them: a failed step hands its error on.
  [[nodiscard]] static NostrClientError from_client(quillkit::nostrclient::ClientError error) {
    return {Client{std::move(error)}};
  }
  [[nodiscard]] static NostrClientError from_store(quillkit::nostrclient::StoreError error) {
    return {Database{std::move(error)}};
  }

  // "Client error: {library text}" or "Database error: {store text}".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

// One publish: every relay that took part is in exactly one of `sent` and `failed`.
struct PublishResult {
  quillkit::nostrclient::EventId id;
  std::vector<quillkit::nostrclient::RelayUrl> sent;
  std::vector<std::pair<quillkit::nostrclient::RelayUrl, std::string>> failed;
};

// Signs the builder with the client's keys and sends it to the client's relays. A publish that
// no relay accepted still succeeds; only a failure of the operation as a whole (no relay at
// all) is an error.
[[nodiscard]] boost::asio::awaitable<std::expected<PublishResult, NostrClientError>> publish_event(
    quillkit::nostrclient::Client client, quillkit::nostrclient::EventBuilder builder);

}  // namespace quillfend::nostr
