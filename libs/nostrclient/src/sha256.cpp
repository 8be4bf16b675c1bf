#include "sha256.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace quillkit::nostrclient::detail {
namespace {

// OpenSSL's one-shot SHA256() looks the algorithm up in its provider tables on every call,
// which costs more than hashing a short event; the lookup is done once and each thread keeps
// its digest context.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

void require(bool ok) {
  if (ok) return;
  std::fputs("fatal: OpenSSL's SHA-256 is not available\n", stderr);
  std::abort();
}

void start(EVP_MD_CTX* ctx) {
  require(sha256_algorithm() != nullptr && ctx != nullptr &&
          EVP_DigestInit_ex2(ctx, sha256_algorithm(), nullptr) == 1);
}

std::array<std::uint8_t, 32> finish(EVP_MD_CTX* ctx) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  require(EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1 && length == digest.size());
  return digest;
}

}  // namespace

void DigestContextFree::operator()(EVP_MD_CTX* ctx) const {
  EVP_MD_CTX_free(ctx);
}

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  thread_local const std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx(EVP_MD_CTX_new());
  start(ctx.get());
  require(EVP_DigestUpdate(ctx.get(), data.data(), data.size()) == 1);
  return finish(ctx.get());
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  start(ctx_.get());
}

void Sha256::update(std::string_view data) {
  require(EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) == 1);
}

std::array<std::uint8_t, 32> Sha256::finish() {
  return detail::finish(ctx_.get());
}

}  // namespace quillkit::nostrclient::detail
