/*
 * Overwrites a memory range through OPENSSL_cleanse, a wipe that optimisation does not remove.
 */
#include "quillkit/nostrclient/wipe.hpp"

#include <openssl/crypto.h>

namespace quillkit::nostrclient {

void wipe(void* data, std::size_t size) noexcept {
  OPENSSL_cleanse(data, size);
}

}  // namespace quillkit::nostrclient
