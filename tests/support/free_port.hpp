#pragma once

// Ports for programs that are told their address before they bind it: the daemon logs the address
// it was configured with, so port 0 will not do. A port is free only at the moment it is chosen;
// until the program binds it another test may take it (ctest -j), so `on_free_port` tries again
// on a fresh port when the bind finds it taken.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace quillfend::testing {

// A port of 127.0.0.1 that no socket held when it was chosen; 0 when the system gave none.
[[nodiscard]] inline std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

enum class PortTry { Done, Taken };

// Calls `attempt(port)` on fresh ports until it answers anything but Taken, at most `tries`
// times; returns the port of the last call. Anything but a taken port is the caller's to report.
template <class Attempt>
std::uint16_t on_free_port(Attempt attempt, int tries = 8) {
  for (int i = 1;; ++i) {
    const std::uint16_t port = free_port();
    if (attempt(port) != PortTry::Taken || i >= tries) return port;
  }
}

}  // namespace quillfend::testing
