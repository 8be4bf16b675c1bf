#pragma once

// The asynchronous runtime of the process. Worker threads, one per logical processor, run every
// spawned task (the server, relay connections, background jobs). The thread that calls block_on
// drives the one task it is given, the async main, which therefore never moves to a worker.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace quillfend {

class AsyncRuntime {
 public:
  // Fails when the operating system refuses a thread or the event queue of the I/O driver.
  [[nodiscard]] static std::expected<std::unique_ptr<AsyncRuntime>, std::error_code> build();

  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Stops the workers and drops every unfinished task where it waits; nothing is resumed or
  // waited for.
  ~AsyncRuntime();

  // Where tasks are spawned to run on the workers.
  [[nodiscard]] boost::asio::any_io_executor executor() { return workers_.get_executor(); }
  [[nodiscard]] std::size_t worker_count() const { return threads_.size(); }

  // Runs `task` on the calling thread until it completes. An exception that escapes the task is
  // rethrown here.
  void block_on(boost::asio::awaitable<void> task);

 private:
  AsyncRuntime();
  void start_workers(std::size_t count);
  void stop_workers();

  // The calling thread's own context is what keeps the async main on that thread; everything it
  // spawns onto executor() runs on the workers.
  boost::asio::io_context driver_{1};
  boost::asio::io_context workers_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
  std::vector<std::thread> threads_;
};

}  // namespace quillfend
