#include "sha256.hpp"

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace quillfen::nostrclient::detail {
namespace {

// OpenSSL's one-shot SHA256() looks the algorithm up in its provider tables on every call,
// which costs more than hashing a short event; the lookup is done once and each thread keeps
// its digest context.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view data) {
  thread_local const std::unique_ptr<EVP_MD_CTX, ContextFree> ctx(EVP_MD_CTX_new());
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (sha256_algorithm() == nullptr || ctx == nullptr ||
      EVP_DigestInit_ex2(ctx.get(), sha256_algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
    std::fputs("fatal: OpenSSL's SHA-256 is not available\n", stderr);
    std::abort();
  }
  return digest;
}

}  // namespace quillfen::nostrclient::detail
