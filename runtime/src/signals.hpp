#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/signal_set.hpp>
#include <memory>

namespace quillfend::runtime {

// The daemon's termination requests: Ctrl+C (SIGINT) and SIGTERM, which service managers send
// to stop a daemon. Both are caught from install() on, and only from then: before it they keep
// the operating system's default. Copies share one listener, and the signals stay caught until
// the last copy is gone: through the stop that follows the first signal, so that a second one
// cuts that stop short instead of ending the process by the system's default.
class ShutdownSignal {
 public:
  // Catches both signals on `executor`. A listener that cannot be installed ends the process
  // with status 101, after a diagnostic on standard error.
  [[nodiscard]] static ShutdownSignal install(const boost::asio::any_io_executor& executor);

 private:
  explicit ShutdownSignal(std::shared_ptr<boost::asio::signal_set> signals)
      : signals_(std::move(signals)) {}

  friend boost::asio::awaitable<void> shutdown_signal(ShutdownSignal installed);
  friend boost::asio::awaitable<void> next_signal(ShutdownSignal installed);

  std::shared_ptr<boost::asio::signal_set> signals_;
};

// Completes once either signal has come, after logging "Shutdown signal received,
// terminating...". Returns early, without a line, when the wait is cancelled.
[[nodiscard]] boost::asio::awaitable<void> shutdown_signal(ShutdownSignal installed);

// Completes once either signal has come again (one that came meanwhile counts), without a line.
[[nodiscard]] boost::asio::awaitable<void> next_signal(ShutdownSignal installed);

}  // namespace quillfend::runtime
