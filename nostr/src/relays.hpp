#pragma once

// Author keys in their two text forms, and the relay operations behind relays.add,
// relays.remove and the background connect. All relay state lives in the client.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "nostr/src/client.hpp"
#include "quillkit/nostrclient/keys.hpp"

namespace quillfend::nostr {

// The rejected text exactly as it was received; the decoders' own reasons are dropped.
struct PubkeyParseError {
  std::string input;

  // "invalid pubkey format: {input}"
  [[nodiscard]] std::string message() const { return "invalid pubkey format: " + input; }
};

// An "npub" text (prefix in any case, bech32 or bech32m), else 64 hex digits; no trimming.
[[nodiscard]] std::expected<quillkit::nostrclient::PublicKey, PubkeyParseError> parse_pubkey(
    std::string_view text);
// All keys in order, or the error of the first text that fails.
[[nodiscard]] std::expected<std::vector<quillkit::nostrclient::PublicKey>, PubkeyParseError>
parse_pubkeys(const std::vector<std::string>& texts);
[[nodiscard]] std::string pubkey_to_npub(const quillkit::nostrclient::PublicKey& key);

// True when the relay is new. Never connects it.
[[nodiscard]] std::expected<bool, NostrClientError> add_relay(
    const quillkit::nostrclient::Client& client, std::string_view url);
[[nodiscard]] std::expected<void, NostrClientError> remove_relay(
    const quillkit::nostrclient::Client& client, std::string_view url);
// Starts every relay that is Initialized, Terminated or Sleeping; waits for none of them.
void connect_relays(const quillkit::nostrclient::Client& client);

}  // namespace quillfend::nostr
