/*
 * Adapts the nostr client's key parsing and relay calls to this layer. Each function forwards one
 * call, and where the call can fail, map_error converts the client's error type so that callers
 * see only PubkeyParseError or NostrClientError.
 */
#include "nostr/src/relays.hpp"

#include "quillkit/nostrclient/expected.hpp"

namespace quillfend::nostr {

namespace nc = quillkit::nostrclient;

std::expected<nc::PublicKey, PubkeyParseError> parse_pubkey(std::string_view text) {
  // The text is copied into the error because the view may not outlive the call.
  return nc::map_error(nc::PublicKey::parse(text),
                       [&](nc::KeyError) { return PubkeyParseError{std::string(text)}; });
}

std::expected<std::vector<nc::PublicKey>, PubkeyParseError> parse_pubkeys(
    const std::vector<std::string>& texts) {
  std::vector<nc::PublicKey> keys;
  keys.reserve(texts.size());
  for (const auto& text : texts) {
    auto key = parse_pubkey(text);
    // Parsing stops at the first bad text, and the keys already parsed are discarded.
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(*key);
  }
  return keys;
}

std::string pubkey_to_npub(const nc::PublicKey& key) {
  return key.to_npub();
}

std::expected<bool, NostrClientError> add_relay(const nc::Client& client, std::string_view url) {
  return nc::map_error(client.add_relay(url), NostrClientError::from_client);
}

std::expected<void, NostrClientError> remove_relay(const nc::Client& client, std::string_view url) {
  return nc::map_error(client.remove_relay(url), NostrClientError::from_client);
}

void connect_relays(const nc::Client& client) {
  client.connect();
}

}  // namespace quillfend::nostr
