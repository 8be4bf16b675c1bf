#pragma once

// A small stand-in for the daemon's runtime in tests and benchmarks: a few threads running one
// io_context, and a way to wait for a coroutine's result from outside it; and the stand-in for
// its connection threads, io_contexts of one thread each.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace quillkit::test_support {

class IoThreads {
 public:
  // Four threads by default; the daemon's runtime has one per logical processor.
  explicit IoThreads(std::size_t count = 4) : threads_(count) {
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
  std::vector<std::thread> threads_;
};

// Each context runs one handler at a time, as a JSON-RPC server's serial executors must.
class SerialContexts {
 public:
  explicit SerialContexts(int count) {
    for (int i = 0; i < count; ++i) {
      contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
      work_.push_back(boost::asio::make_work_guard(*contexts_.back()));
    }
    for (auto& context : contexts_)
      threads_.emplace_back([&context = *context] { context.run(); });
  }
  ~SerialContexts() {
    work_.clear();
    for (auto& context : contexts_)
      context->stop();
    for (auto& thread : threads_)
      thread.join();
  }
  SerialContexts(const SerialContexts&) = delete;
  SerialContexts& operator=(const SerialContexts&) = delete;

  [[nodiscard]] std::vector<boost::asio::any_io_executor> executors() const {
    std::vector<boost::asio::any_io_executor> out;
    for (const auto& context : contexts_)
      out.push_back(context->get_executor());
    return out;
  }

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace quillkit::test_support
