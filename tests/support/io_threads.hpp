#pragma once

// A small stand-in for the daemon's runtime in tests and benchmarks: a few threads running one
// io_context, and a way to wait for a coroutine's result from outside it.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <thread>

namespace quillfen::test_support {

class IoThreads {
 public:
  IoThreads() {
    for (auto& thread : threads_)
      thread = std::thread([this] { io_.run(); });
  }
  ~IoThreads() {
    work_.reset();
    io_.stop();
    for (auto& thread : threads_)
      thread.join();
  }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  [[nodiscard]] boost::asio::any_io_executor executor() { return io_.get_executor(); }

  // Runs the task on `executor` (the threads' own by default) and waits for its result.
  template <typename T>
  T run(boost::asio::awaitable<T> task) {
    return run_on(executor(), std::move(task));
  }
  template <typename Executor, typename T>
  static T run_on(const Executor& executor, boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future).get();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  std::array<std::thread, 4> threads_;
};

}  // namespace quillfen::test_support
