#include "nostr/src/relays.hpp"

namespace quillfend::nostr {

namespace nc = quillfen::nostrclient;

std::expected<nc::PublicKey, PubkeyParseError> parse_pubkey(std::string_view text) {
  auto key = nc::PublicKey::parse(text);
  if (!key) return std::unexpected(PubkeyParseError{std::string(text)});
  return *key;
}

std::expected<std::vector<nc::PublicKey>, PubkeyParseError> parse_pubkeys(
    const std::vector<std::string>& texts) {
  std::vector<nc::PublicKey> keys;
  keys.reserve(texts.size());
  for (const auto& text : texts) {
    auto key = parse_pubkey(text);
    if (!key) return std::unexpected(std::move(key.error()));
    keys.push_back(*key);
  }
  return keys;
}

std::string pubkey_to_npub(const nc::PublicKey& key) {
  return key.to_npub();
}

std::expected<bool, NostrClientError> add_relay(const nc::Client& client, std::string_view url) {
  auto added = client.add_relay(url);
  if (!added) return std::unexpected(NostrClientError{NostrClientError::Client{added.error()}});
  return *added;
}

std::expected<void, NostrClientError> remove_relay(const nc::Client& client, std::string_view url) {
  auto removed = client.remove_relay(url);
  if (!removed) return std::unexpected(NostrClientError{NostrClientError::Client{removed.error()}});
  return {};
}

void connect_relays(const nc::Client& client) {
  client.connect();
}

}  // namespace quillfend::nostr
