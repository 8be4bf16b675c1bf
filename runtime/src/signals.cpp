#include "runtime/src/signals.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "runtime/src/log_facade.hpp"
#include "runtime/src/logging.hpp"

namespace quillfend::runtime {
namespace {

constexpr int kUnrecoverable = 101;

[[noreturn]] void fail_install(const boost::system::error_code& error) {
  std::fprintf(stderr, "failed to install Ctrl+C handler: %s\n", error.message().c_str());
  flush_logs();
  std::_Exit(kUnrecoverable);
}

}  // namespace

ShutdownSignal ShutdownSignal::install(const boost::asio::any_io_executor& executor) {
  auto signals = std::make_shared<boost::asio::signal_set>(executor);
  boost::system::error_code error;
  signals->add(SIGINT, error);
  if (!error) signals->add(SIGTERM, error);
  if (error) fail_install(error);
  return ShutdownSignal(std::move(signals));
}

namespace {

// True once SIGINT or SIGTERM has come; false when the wait was cancelled.
boost::asio::awaitable<bool> wait_for_one(boost::asio::signal_set& signals) {
  for (;;) {
    const auto [waited, signal] =
        co_await signals.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (!waited && (signal == SIGINT || signal == SIGTERM)) co_return true;
    if (waited == boost::asio::error::operation_aborted) co_return false;
  }
}

}  // namespace

boost::asio::awaitable<void> shutdown_signal(ShutdownSignal installed) {
  // g++ 12 destroys a temporary inside a co_await expression twice: the wait is named first.
  auto wait = wait_for_one(*installed.signals_);
  const bool came = co_await std::move(wait);
  // Cancelled: whoever raced this wait has finished.
  if (!came) co_return;
  log_info("quillfen_runtime::signals", "Shutdown signal received, terminating...");
}

boost::asio::awaitable<void> next_signal(ShutdownSignal installed) {
  auto wait = wait_for_one(*installed.signals_);
  co_await std::move(wait);
}

}  // namespace quillfend::runtime
