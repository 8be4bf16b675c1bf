#pragma once

#include <boost/asio/awaitable.hpp>

namespace quillfend::runtime {

// Installs the Ctrl+C (SIGINT) listener on the calling coroutine's executor and completes once
// the signal has come, after logging "Shutdown signal received, terminating...". Until this is
// awaited, Ctrl+C keeps the operating system's default. A listener that cannot be installed
// ends the process with status 101.
[[nodiscard]] boost::asio::awaitable<void> shutdown_signal();

}  // namespace quillfend::runtime
