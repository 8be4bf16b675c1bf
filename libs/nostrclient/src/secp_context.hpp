#pragma once

#include <secp256k1.h>

#include <cstddef>

namespace quillkit::nostrclient::detail {

// The one libsecp256k1 context of the process, randomised against side channels at first use.
// Only const calls use it afterwards, which the library allows from any thread.
[[nodiscard]] const secp256k1_context* secp_context();

}  // namespace quillkit::nostrclient::detail
