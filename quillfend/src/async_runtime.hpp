#pragma once

// The asynchronous runtime of the process. Worker threads, one per logical processor, run every
// spawned task (relay connections, background jobs, the server's accepting). The thread that
// calls block_on drives the one task it is given, the async main, which therefore never moves
// to a worker.
//
// The JSON-RPC server's connections run on connection threads, also one per logical
// processor, each with an event loop of its own: one loop shared by every thread hands each
// wake-up from thread to thread, which made the server more than twice as slow.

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
  [[nodiscard]] std::size_t worker_count() const { return worker_count_; }
  // Where the JSON-RPC server spreads its connections: each runs one handler at a time.
  [[nodiscard]] std::vector<boost::asio::any_io_executor> connection_executors();

  // Runs `task` on the calling thread until it completes. An exception that escapes the task is
  // rethrown here.
  void block_on(boost::asio::awaitable<void> task);

 private:
  AsyncRuntime();
  void start_workers(std::size_t count);
  void stop_workers();

  // The contexts hold each other's handlers (a call on a connection awaits a task on the
  // workers, and the other way round), so every one of them is shut down, which drops what it
  // holds, before any is destroyed.
  class Context : public boost::asio::io_context {
   public:
    using io_context::io_context;
    using io_context::shutdown;
  };
  using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // The calling thread's own context is what keeps the async main on that thread; everything it
  // spawns onto executor() runs on the workers.
  Context driver_{1};
  Context workers_;
  std::vector<std::unique_ptr<Context>> connections_;
  std::vector<WorkGuard> keep_running_;
  std::vector<std::thread> threads_;
  std::size_t worker_count_ = 0;
};

}  // namespace quillfend
