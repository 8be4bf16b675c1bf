/*
 * Converts 32-byte public and secret keys to and from bech32 text under the "npub" and "nsec"
 * prefixes. Both directions go through the two helpers below, which wipe every group and byte
 * buffer they make, since the key may be secret.
 */
#include "quillkit/nostrclient/nip19.hpp"

#include <array>

#include "quillkit/nostrclient/bech32.hpp"
#include "quillkit/nostrclient/wipe.hpp"
#include "secp_context.hpp"

namespace quillkit::nostrclient {
namespace {

std::string encode_key(std::string_view prefix, std::span<const std::uint8_t, 32> bytes) {
  std::vector<std::uint8_t> groups = bytes_to_groups(bytes);
  std::string text = bech32_encode(prefix, groups, Bech32Encoding::Bech32);
  wipe(groups.data(), groups.size());
  return text;
}

// Decodes into `out`; every intermediate buffer is wiped, since the bytes may be secret.
bool decode_key(std::string_view text, std::string_view prefix, std::array<std::uint8_t, 32>& out) {
  auto decoded = bech32_decode(text);
  if (!decoded) return false;
  bool ok = decoded->prefix == prefix;
  if (ok) {
    auto bytes = groups_to_bytes(decoded->values);
    // Only exactly 32 bytes pass; a payload of any other length leaves `out` untouched and the
    // call returns false.
    ok = bytes && bytes->size() == out.size();
    if (ok) std::copy(bytes->begin(), bytes->end(), out.begin());
    if (bytes) wipe(bytes->data(), bytes->size());
  }
  wipe(decoded->values.data(), decoded->values.size());
  return ok;
}

}  // namespace

std::string encode_npub(const PublicKey& key) {
  return encode_key("npub", key.bytes);
}

std::string encode_nsec(const SecretKey& key) {
  return encode_key("nsec", key.secret_bytes());
}

std::expected<PublicKey, KeyError> decode_npub(std::string_view text) {
  PublicKey key;
  if (!decode_key(text, "npub", key.bytes)) return std::unexpected(KeyError::Malformed);
  return key;
}

std::expected<SecretKey, KeyError> decode_nsec(std::string_view text) {
  std::array<std::uint8_t, 32> bytes{};
  std::expected<SecretKey, KeyError> key = std::unexpected(KeyError::Malformed);
  if (decode_key(text, "nsec", bytes)) key = SecretKey::from_bytes(bytes);
  // The stack copy is wiped on every path, whether decoding failed or from_bytes ran.
  wipe(bytes.data(), bytes.size());
  return key;
}

}  // namespace quillkit::nostrclient
