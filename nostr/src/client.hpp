#pragma once

// Publishing through the Nostr client, and the error that the access layer's client operations
// return.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillfen/debugrender/node.hpp"
#include "quillfen/nostrclient/event.hpp"
#include "quillfen/nostrclient/event_builder.hpp"
#include "quillfen/nostrclient/net/client.hpp"
#include "quillfen/nostrclient/relay_url.hpp"
#include "quillfen/nostrclient/seen_ids.hpp"

namespace quillfend::nostr {

struct NostrClientError {
  struct Client {
    quillfen::nostrclient::ClientError error;
  };
  struct Database {
    quillfen::nostrclient::StoreError error;
  };
  std::variant<Client, Database> kind;

  // Named so that `transform_error` can take them: a failed step hands its error on.
  [[nodiscard]] static NostrClientError from_client(quillfen::nostrclient::ClientError error) {
    return {Client{std::move(error)}};
  }
  [[nodiscard]] static NostrClientError from_store(quillfen::nostrclient::StoreError error) {
    return {Database{std::move(error)}};
  }

  // "Client error: {library text}" or "Database error: {store text}".
  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillfen::debugrender::Node debug_node() const;
};

// One publish: every relay that took part is in exactly one of `sent` and `failed`.
struct PublishResult {
  quillfen::nostrclient::EventId id;
  std::vector<quillfen::nostrclient::RelayUrl> sent;
  std::vector<std::pair<quillfen::nostrclient::RelayUrl, std::string>> failed;
};

// Signs the builder with the client's keys and sends it to the client's relays. A publish that
// no relay accepted still succeeds; only a failure of the operation as a whole (no relay at
// all) is an error.
[[nodiscard]] boost::asio::awaitable<std::expected<PublishResult, NostrClientError>> publish_event(
    quillfen::nostrclient::Client client, quillfen::nostrclient::EventBuilder builder);

}  // namespace quillfend::nostr
