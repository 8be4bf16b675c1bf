#pragma once

// Keys of one Nostr identity: the secret key, its BIP-340 key pair and x-only public key, and
// Schnorr signatures. A secret key has no text form except the explicit exports that write
// the identity file; no error of this file ever carries key text.

#include <secp256k1_extrakeys.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillkit/nostrclient/hex.hpp"

namespace quillkit::nostrclient {

enum class KeyError {
  Malformed,   // neither the hex form nor a bech32 text with the expected prefix
  OutOfRange,  // 32 bytes that are zero or not below the curve order
};

[[nodiscard]] std::string_view to_string(KeyError error);

// An x-only public key as NIP-01 writes authors. Any 32 bytes are held: whether they are a
// point of the curve only matters when a signature is checked against them.
struct PublicKey : FixedBytes<32> {
  [[nodiscard]] static std::optional<PublicKey> from_hex(std::string_view text);

  // A NIP-19 "npub" text (prefix in any letter case, bech32 or bech32m checksum), else 64 hex
  // digits of either case; the text is taken exactly as given, without trimming.
  [[nodiscard]] static std::expected<PublicKey, KeyError> parse(std::string_view text);

  [[nodiscard]] std::string to_npub() const;

  friend auto operator<=>(const PublicKey&, const PublicKey&) = default;
};

struct Signature : FixedBytes<64> {
  [[nodiscard]] static std::optional<Signature> from_hex(std::string_view text);
  friend auto operator<=>(const Signature&, const Signature&) = default;
};

// 32 secret bytes that pass libsecp256k1's check; wiped when destroyed.
class SecretKey {
 public:
  [[nodiscard]] static std::expected<SecretKey, KeyError> from_bytes(
      std::span<const std::uint8_t, 32> bytes);

  // 64 hex digits of either case, or a NIP-19 "nsec" text.
  [[nodiscard]] static std::expected<SecretKey, KeyError> parse(std::string_view text);

  // Random bytes from the operating system, drawn again until they make a valid key.
  [[nodiscard]] static SecretKey generate();

  SecretKey(const SecretKey& other) = default;
  SecretKey& operator=(const SecretKey& other) = default;
  ~SecretKey();

  // The identity file's form: 64 lower-case hex digits. The caller owns the secret text.
  [[nodiscard]] std::string to_secret_hex() const;
  [[nodiscard]] std::string to_secret_nsec() const;

  [[nodiscard]] std::span<const std::uint8_t, 32> secret_bytes() const { return bytes_; }

 private:
  SecretKey() = default;
  std::array<std::uint8_t, 32> bytes_{};
};

// A BIP-340 key pair: the secret key with its x-only public key, ready to sign.
class Keys {
 public:
  explicit Keys(const SecretKey& secret);
  [[nodiscard]] static std::expected<Keys, KeyError> parse(std::string_view secret_text);
  [[nodiscard]] static Keys generate();

  Keys(const Keys& other) = default;
  Keys& operator=(const Keys& other) = default;
  ~Keys();

  [[nodiscard]] const PublicKey& public_key() const { return public_key_; }
  [[nodiscard]] const SecretKey& secret_key() const { return secret_; }

  // BIP-340 over a message of any length; `aux` is the auxiliary randomness of the nonce.
  [[nodiscard]] Signature sign(std::span<const std::uint8_t> message,
                               std::span<const std::uint8_t, 32> aux) const;
  // The same with 32 fresh bytes from the operating system as auxiliary randomness.
  [[nodiscard]] Signature sign(std::span<const std::uint8_t> message) const;

 private:
  SecretKey secret_;
  PublicKey public_key_;
  secp256k1_keypair keypair_{};
};

// BIP-340 verification. False also when the key is not the x coordinate of a curve point.
[[nodiscard]] bool verify_signature(const PublicKey& key, std::span<const std::uint8_t> message,
                                    const Signature& signature);

}  // namespace quillkit::nostrclient

template <>
struct std::hash<quillkit::nostrclient::PublicKey> {
  std::size_t operator()(const quillkit::nostrclient::PublicKey& key) const noexcept {
    return quillkit::nostrclient::hash_bytes(key);
  }
};
