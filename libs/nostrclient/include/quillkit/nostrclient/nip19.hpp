#pragma once

// NIP-19's bech32 forms of keys: "npub" for public keys, "nsec" for secret keys.

#include <expected>
#include <string>
#include <string_view>

#include "quillkit/nostrclient/keys.hpp"

namespace quillkit::nostrclient {

[[nodiscard]] std::string encode_npub(const PublicKey& key);
// The caller owns the secret text and should wipe it.
[[nodiscard]] std::string encode_nsec(const SecretKey& key);

// The prefix is compared without regard to letter case; bech32 and bech32m checksums both
// pass; the data must be exactly 32 bytes.
[[nodiscard]] std::expected<PublicKey, KeyError> decode_npub(std::string_view text);
[[nodiscard]] std::expected<SecretKey, KeyError> decode_nsec(std::string_view text);

}  // namespace quillkit::nostrclient
