#pragma once

// The operating system's random source. A failure of that source leaves nothing sound to do
// (no key, no nonce and no signature may be made without it), so it ends the process.

#include <cstdint>
#include <span>
#include <string>

namespace quillkit::nostrclient {

// Fills `out` from getrandom(2), retrying interrupted and short reads.
void fill_random(std::span<std::uint8_t> out);

// A version 4 UUID (RFC 9562) in its lower-case hyphenated form of 36 characters.
[[nodiscard]] std::string uuid_v4();

}  // namespace quillkit::nostrclient
