#include "quillfen/nostrclient/wipe.hpp"

#include <openssl/crypto.h>

namespace quillfen::nostrclient {

void wipe(void* data, std::size_t size) noexcept {
  OPENSSL_cleanse(data, size);
}

}  // namespace quillfen::nostrclient
