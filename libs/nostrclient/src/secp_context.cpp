#include "secp_context.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "quillkit/nostrclient/random.hpp"
#include "quillkit/nostrclient/wipe.hpp"

namespace quillkit::nostrclient::detail {
namespace {

secp256k1_context* make_context() {
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  std::array<std::uint8_t, 32> seed{};
  fill_random(seed);
  const int ok = ctx != nullptr && secp256k1_context_randomize(ctx, seed.data()) == 1;
  wipe(seed.data(), seed.size());
  if (!ok) {
    std::fputs("fatal: libsecp256k1 context could not be created\n", stderr);
    std::abort();
  }
  return ctx;
}

}  // namespace

const secp256k1_context* secp_context() {
  // Never destroyed: signing may still run on a worker thread while statics are torn down.
  static secp256k1_context* const ctx = make_context();
  return ctx;
}

}  // namespace quillkit::nostrclient::detail
