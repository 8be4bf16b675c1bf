/*
 * Loops ::write until the view is used up, skipping past each partial write and retrying on EINTR;
 * any other failure returns errno in the system category.
 */
#include "runtime/src/write_all.hpp"

#include <unistd.h>

#include <cerrno>

namespace quillfend::runtime {

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace quillfend::runtime
