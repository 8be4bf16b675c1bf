/*
 * Parses, generates and holds secp256k1 keys, and makes and checks Schnorr signatures through
 * libsecp256k1. A SecretKey is only built through from_bytes, which runs the library's range
 * check. SecretKey and Keys wipe their secret material when destroyed. Keys derives the keypair
 * and x-only public key once at construction, then signs with given or fresh auxiliary randomness.
 * Verification goes through a per-thread cache of parsed public keys.
 */
#include "quillkit/nostrclient/keys.hpp"

#include <secp256k1_schnorrsig.h>

#include <cstdio>
#include <cstdlib>

#include "quillkit/nostrclient/expected.hpp"
#include "quillkit/nostrclient/nip19.hpp"
#include "quillkit/nostrclient/random.hpp"
#include "quillkit/nostrclient/wipe.hpp"
#include "secp_context.hpp"

namespace quillkit::nostrclient {

std::string_view to_string(KeyError error) {
  switch (error) {
    case KeyError::Malformed:
      return "invalid key format";
    case KeyError::OutOfRange:
      return "invalid secret key";
  }
  // Reached only for a value outside the named enumerators.
  return "invalid key";
}

std::optional<PublicKey> PublicKey::from_hex(std::string_view text) {
  PublicKey key;
  if (!decode_hex(text, key.bytes)) return std::nullopt;
  return key;
}

std::expected<PublicKey, KeyError> PublicKey::parse(std::string_view text) {
  // The text is tried as an npub first; only when that fails is the same text tried as hex.
  if (auto key = decode_npub(text)) return key;
  if (auto key = from_hex(text)) return *key;
  return std::unexpected(KeyError::Malformed);
}

std::string PublicKey::to_npub() const {
  return encode_npub(*this);
}

std::optional<Signature> Signature::from_hex(std::string_view text) {
  Signature sig;
  if (!decode_hex(text, sig.bytes)) return std::nullopt;
  return sig;
}

std::expected<SecretKey, KeyError> SecretKey::from_bytes(std::span<const std::uint8_t, 32> bytes) {
  // The library rejects secrets outside the valid scalar range, and that rejection becomes
  // OutOfRange.
  if (secp256k1_ec_seckey_verify(detail::secp_context(), bytes.data()) != 1) {
    return std::unexpected(KeyError::OutOfRange);
  }
  SecretKey key;
  std::copy(bytes.begin(), bytes.end(), key.bytes_.begin());
  return key;
}

std::expected<SecretKey, KeyError> SecretKey::parse(std::string_view text) {
  // Any length other than 64 is handed to nsec decoding. Exactly 64 characters are read as hex
  // only.
  if (text.size() != 64) return decode_nsec(text);
  std::array<std::uint8_t, 32> bytes{};
  std::expected<SecretKey, KeyError> key = std::unexpected(KeyError::Malformed);
  if (decode_hex(text, bytes)) key = from_bytes(bytes);
  // The stack copy of the secret is wiped whether parsing succeeded or not.
  wipe(bytes.data(), bytes.size());
  return key;
}

SecretKey SecretKey::generate() {
  std::array<std::uint8_t, 32> bytes{};
  std::expected<SecretKey, KeyError> key = std::unexpected(KeyError::OutOfRange);
  // A draw fails with odds of about 2^-128; the loop is for correctness, not for luck.
  while (!key) {
    fill_random(bytes);
    key = from_bytes(bytes);
  }
  wipe(bytes.data(), bytes.size());
  return *key;
}

SecretKey::~SecretKey() {
  wipe(bytes_.data(), bytes_.size());
}

std::string SecretKey::to_secret_hex() const {
  return to_hex(bytes_);
}

std::string SecretKey::to_secret_nsec() const {
  return encode_nsec(*this);
}

// secret_ is a copy with its own destructor, so the caller's SecretKey and this one are wiped
// separately.
Keys::Keys(const SecretKey& secret) : secret_(secret) {
  const secp256k1_context* ctx = detail::secp_context();
  secp256k1_xonly_pubkey xonly;
  // Cannot fail: SecretKey holds only keys that passed the library's own check.
  if (secp256k1_keypair_create(ctx, &keypair_, secret_.secret_bytes().data()) != 1 ||
      secp256k1_keypair_xonly_pub(ctx, &xonly, nullptr, &keypair_) != 1 ||
      secp256k1_xonly_pubkey_serialize(ctx, public_key_.bytes.data(), &xonly) != 1) {
    // Prints and aborts rather than leaving a Keys without a usable keypair.
    std::fputs("fatal: libsecp256k1 refused a checked secret key\n", stderr);
    std::abort();
  }
}

std::expected<Keys, KeyError> Keys::parse(std::string_view secret_text) {
  return map_value(SecretKey::parse(secret_text),
                   [](const SecretKey& secret) { return Keys(secret); });
}

Keys Keys::generate() {
  return Keys(SecretKey::generate());
}

Keys::~Keys() {
  // The keypair embeds the secret, so it is wiped here as well as in secret_.
  wipe(&keypair_, sizeof keypair_);
}

Signature Keys::sign(std::span<const std::uint8_t> message,
                     std::span<const std::uint8_t, 32> aux) const {
  secp256k1_schnorrsig_extraparams params = SECP256K1_SCHNORRSIG_EXTRAPARAMS_INIT;
  // aux is passed as ndata, the extra randomness mixed into the signing nonce.
  params.ndata = const_cast<std::uint8_t*>(aux.data());  // read only, despite the type
  Signature sig;
  if (secp256k1_schnorrsig_sign_custom(detail::secp_context(), sig.bytes.data(), message.data(),
                                       message.size(), &keypair_, &params) != 1) {
    std::fputs("fatal: libsecp256k1 could not sign\n", stderr);
    std::abort();
  }
  return sig;
}

Signature Keys::sign(std::span<const std::uint8_t> message) const {
  std::array<std::uint8_t, 32> aux{};
  // Fresh random auxiliary bytes for each signature.
  fill_random(aux);
  return sign(message, aux);
}

namespace {

// Parsing a key costs a square root, a sixth of a verification, and fetched events come in
// runs from the same few authors: each thread keeps the keys it parsed last.
struct ParsedKey {
  PublicKey key;
  secp256k1_xonly_pubkey xonly{};
  bool on_curve = false;
  // filled separates an untouched slot from one that has been parsed.
  bool filled = false;
};

const ParsedKey& parsed(const PublicKey& key) {
  thread_local std::array<ParsedKey, 64> cache;
  // 64 slots indexed by the key's hash modulo 64. A different key landing on the same slot
  // replaces the old one. Being thread_local, the cache needs no locking.
  ParsedKey& slot = cache[hash_bytes(key) % cache.size()];
  // Parses only on a miss. on_curve also stores a failed parse, so a repeated bad key is answered
  // without calling the library.
  if (!slot.filled || slot.key != key) {
    slot.key = key;
    slot.on_curve =
        secp256k1_xonly_pubkey_parse(detail::secp_context(), &slot.xonly, key.bytes.data()) == 1;
    slot.filled = true;
  }
  return slot;
}

}  // namespace

bool verify_signature(const PublicKey& key, std::span<const std::uint8_t> message,
                      const Signature& signature) {
  const ParsedKey& parsed_key = parsed(key);
  // A key that failed to parse makes verification fail at once.
  if (!parsed_key.on_curve) return false;
  return secp256k1_schnorrsig_verify(detail::secp_context(), signature.bytes.data(), message.data(),
                                     message.size(), &parsed_key.xonly) == 1;
}

}  // namespace quillkit::nostrclient
