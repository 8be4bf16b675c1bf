/*
 * Fills buffers from the kernel's getrandom and builds random version-4 UUID strings; any failure
 * of the source other than an interrupt aborts the process.
 */
#include "quillkit/nostrclient/random.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "quillkit/nostrclient/hex.hpp"

namespace quillkit::nostrclient {

void fill_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop asks again for the rest.
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("fatal: the operating system's random source failed\n", stderr);
      std::abort();
    }
    done += static_cast<std::size_t>(got);
  }
}

std::string uuid_v4() {
  std::array<std::uint8_t, 16> b{};
  fill_random(b);
  // Sets the version nibble to 4 and the variant's top two bits to 10, as RFC 4122 requires; the
  // other 122 bits stay random.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);
  const std::span<const std::uint8_t> s(b);
  std::string out;
  out.reserve(36);
  append_hex(out, s.subspan(0, 4));
  out += '-';
  append_hex(out, s.subspan(4, 2));
  out += '-';
  append_hex(out, s.subspan(6, 2));
  out += '-';
  append_hex(out, s.subspan(8, 2));
  out += '-';
  append_hex(out, s.subspan(10, 6));
  return out;
}

}  // namespace quillkit::nostrclient
