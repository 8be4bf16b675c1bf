#include "runtime/src/signals.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "runtime/src/log_facade.hpp"
#include "runtime/src/logging.hpp"

namespace quillfend::runtime {
namespace {

constexpr int kUnrecoverable = 101;

}  // namespace

boost::asio::awaitable<void> shutdown_signal() {
  boost::asio::signal_set signals(co_await boost::asio::this_coro::executor);
  boost::system::error_code error;
  signals.add(SIGINT, error);
  if (error) {
    std::fprintf(stderr, "failed to install Ctrl+C handler: %s\n", error.message().c_str());
    flush_logs();
    std::_Exit(kUnrecoverable);
  }
  for (;;) {
    const auto [waited, signal] =
        co_await signals.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!waited && signal == SIGINT) break;
    // Cancelled: whoever raced this wait has finished; give the signal back to the system.
    if (waited == boost::asio::error::operation_aborted) co_return;
  }
  log_info("quillfen_runtime::signals", "Shutdown signal received, terminating...");
}

}  // namespace quillfend::runtime
