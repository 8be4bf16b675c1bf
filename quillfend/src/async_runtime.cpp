#include "quillfend/src/async_runtime.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>
#include <exception>

namespace quillfend {

namespace {

// Asio sets up a context's I/O and timer driver when the first timer or socket asks for it.
// Asking at once makes a driver that the system refuses (no descriptor left for its event queue)
// a failure to build the runtime rather than of whichever task first waits.
void enable_drivers(boost::asio::io_context& context) {
  const boost::asio::steady_timer first_timer(context);
}

}  // namespace

AsyncRuntime::AsyncRuntime() {
  enable_drivers(driver_);
  enable_drivers(workers_);
}

AsyncRuntime::~AsyncRuntime() {
  stop_workers();
  // Twice: dropping a handler in one context can hand work to another that was shut down
  // already.
  for (int round = 0; round < 2; ++round) {
    driver_.shutdown();
    workers_.shutdown();
    for (auto& context : connections_)
      context->shutdown();
  }
}

std::expected<std::unique_ptr<AsyncRuntime>, std::error_code> AsyncRuntime::build() {
  try {
    std::unique_ptr<AsyncRuntime> runtime(new AsyncRuntime());
    runtime->start_workers(std::max(1U, std::thread::hardware_concurrency()));
    return runtime;
  } catch (const boost::system::system_error& error) {
    return std::unexpected(std::error_code(error.code()));
  } catch (const std::system_error& error) {
    return std::unexpected(error.code());
  }
}

std::vector<boost::asio::any_io_executor> AsyncRuntime::connection_executors() {
  std::vector<boost::asio::any_io_executor> executors;
  for (auto& context : connections_)
    executors.push_back(context->get_executor());
  return executors;
}

void AsyncRuntime::start_workers(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    connections_.push_back(std::make_unique<Context>(1));
    enable_drivers(*connections_.back());
  }
  keep_running_.push_back(boost::asio::make_work_guard(workers_));
  for (auto& context : connections_)
    keep_running_.push_back(boost::asio::make_work_guard(*context));

  threads_.reserve(2 * count);
  worker_count_ = count;
  for (std::size_t i = 0; i < count; ++i) {
    threads_.emplace_back([this] { workers_.run(); });
  }
  for (auto& context : connections_) {
    threads_.emplace_back([&context = *context] { context.run(); });
  }
}

void AsyncRuntime::stop_workers() {
  keep_running_.clear();
  workers_.stop();
  for (auto& context : connections_)
    context->stop();
  for (auto& thread : threads_)
    thread.join();
  threads_.clear();
}

void AsyncRuntime::block_on(boost::asio::awaitable<void> task) {
  std::exception_ptr failure;
  boost::asio::co_spawn(driver_, std::move(task),
                        [&failure](std::exception_ptr error) { failure = error; });
  driver_.restart();
  driver_.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace quillfend
