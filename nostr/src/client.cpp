/*
 * Renders the access layer's two-case error and publishes an event, turning the client library's
 * send result into a PublishResult or a Client-case error.
 */
#include "nostr/src/client.hpp"

#include "quillkit/nostrclient/expected.hpp"

namespace quillfend::nostr {
namespace {

namespace dr = quillkit::debugrender;

}  // namespace

std::string NostrClientError::message() const {
  if (const auto* client = std::get_if<Client>(&kind))
    return "Client error: " + client->error.message();
  // The variant has only these two cases, so anything that is not Client is Database.
  return "Database error: " + std::get<Database>(kind).error.message;
}

dr::Node NostrClientError::debug_node() const {
  if (const auto* client = std::get_if<Client>(&kind)) {
    return dr::Node::tuple("Client", {dr::Node::quoted(client->error.message())});
  }
  return dr::Node::tuple("Database", {dr::Node::quoted(std::get<Database>(kind).error.message)});
}

boost::asio::awaitable<std::expected<PublishResult, NostrClientError>> publish_event(
    quillkit::nostrclient::Client client, quillkit::nostrclient::EventBuilder builder) {
  auto published = quillkit::nostrclient::map_value(
      co_await client.send_event_builder(std::move(builder)),
      [](quillkit::nostrclient::SendEventOutput&& output) {
        // The id is copied and the two relay lists are moved out of the output.
        return PublishResult{output.id, std::move(output.sent), std::move(output.failed)};
      });
  // Library failures are wrapped as the Client case through from_client.
  co_return quillkit::nostrclient::map_error(std::move(published), NostrClientError::from_client);
}

}  // namespace quillfend::nostr
