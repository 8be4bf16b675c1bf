/*
 * Exercises the runtime from a test's side: its worker count, which thread runs the task given to
 * block_on and the tasks spawned on its executors, how a result or an exception gets back to the
 * caller, and what becomes of unfinished coroutines when the runtime is destroyed. Thread ids and
 * results travel out of coroutines through captured references, promises and futures. A promise
 * set just before a long timer wait tells the test thread that a task has reached that wait before
 * the runtime is dropped.
 */
#include "quillfend/src/async_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

namespace asio = boost::asio;
using quillfend::AsyncRuntime;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
// returning void; the streamed error() is evaluated only when the check fails.
std::unique_ptr<AsyncRuntime> build() {
  auto runtime = AsyncRuntime::build();
  EXPECT_TRUE(runtime.has_value()) << runtime.error().message();
  return std::move(*runtime);
}

TEST(AsyncRuntime, OneWorkerPerLogicalProcessor) {
  // hardware_concurrency may report 0 when the count is unknown, and the expectation is then one
  // worker.
  EXPECT_EQ(build()->worker_count(), std::max(1U, std::thread::hardware_concurrency()));
}

TEST(AsyncRuntime, MainTaskStaysOnTheCallingThreadAndSpawnedTasksRunOnWorkers) {
  auto runtime = build();
  const auto caller = std::this_thread::get_id();
  std::thread::id main_task_before, main_task_after, spawned;
  runtime->block_on([&]() -> asio::awaitable<void> {
    main_task_before = std::this_thread::get_id();
    std::promise<std::thread::id> ran;
    asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<void> {
          ran.set_value(std::this_thread::get_id());
          co_return;
        },
        asio::detached);
    // Blocking the main task on this future holds the calling thread, so the spawned task can only
    // finish on another thread.
    spawned = ran.get_future().get();
    // A wait inside the main task resumes it on the caller, not on a worker.
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await timer.async_wait(asio::use_awaitable);
    main_task_after = std::this_thread::get_id();
  }());
  EXPECT_EQ(main_task_before, caller);
  EXPECT_EQ(main_task_after, caller);
  EXPECT_NE(spawned, caller);
}

TEST(AsyncRuntime, AwaitingATaskOnTheWorkersResumesTheMainTaskOnTheCaller) {
  auto runtime = build();
  const auto caller = std::this_thread::get_id();
  std::thread::id task_thread, resumed_on;
  int answer = 0;
  runtime->block_on([&]() -> asio::awaitable<void> {
    // use_awaitable hands the spawned task's 7 back as the value of this co_await; the thread id
    // taken after it shows where the main task was resumed.
    answer = co_await asio::co_spawn(
        runtime->executor(),
        [&]() -> asio::awaitable<int> {
          task_thread = std::this_thread::get_id();
          co_return 7;
        },
        asio::use_awaitable);
    resumed_on = std::this_thread::get_id();
  }());
  EXPECT_EQ(answer, 7);
  EXPECT_NE(task_thread, caller);
  EXPECT_EQ(resumed_on, caller);
}

TEST(AsyncRuntime, DroppingItAbandonsUnfinishedTasks) {
  auto runtime = build();
  bool resumed = false;
  std::promise<void> waiting;
  asio::co_spawn(
      runtime->executor(),
      [&]() -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
        waiting.set_value();
        co_await timer.async_wait(asio::use_awaitable);
        resumed = true;
      },
      asio::detached);
  // Without this wait the reset could come before the task reaches its timer; an hour-long timer
  // cannot fire during the test, so only destruction ends the coroutine.
  waiting.get_future().wait();
  runtime.reset();
  EXPECT_FALSE(resumed);
}

TEST(AsyncRuntime, ConnectionContextsRunEachOnAThreadOfItsOwn) {
  auto runtime = build();
  const auto executors = runtime->connection_executors();
  EXPECT_EQ(executors.size(), runtime->worker_count());
  std::set<std::thread::id> threads;
  // use_future blocks the test thread until each task yields its thread id; a set as large as the
  // executor list means no two executors shared a thread.
  for (const auto& executor : executors) {
    threads.insert(
        asio::co_spawn(
            executor,
            []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
            asio::use_future)
            .get());
  }
  EXPECT_EQ(threads.size(), executors.size());
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// Each holds `frame` in its coroutine frame, so the frame is gone once `frame` has no owner left.
asio::awaitable<void> wait_an_hour([[maybe_unused]] std::shared_ptr<int> frame,
                                   std::promise<void>& waiting) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  waiting.set_value();
  co_await timer.async_wait(asio::use_awaitable);
}

// Builds the awaited coroutine here, handing it task_frame, and spawns it on the workers; resumed
// turns true only if that await completes.
asio::awaitable<void> await_on_workers([[maybe_unused]] std::shared_ptr<int> frame,
                                       asio::any_io_executor workers,
                                       std::shared_ptr<int> task_frame, std::promise<void>& waiting,
                                       std::atomic<bool>& resumed) {
  auto task = wait_an_hour(std::move(task_frame), waiting);
  co_await asio::co_spawn(workers, std::move(task), asio::use_awaitable);
  resumed = true;
}

// A call on a connection waits for a task on the workers, which holds a handler of the
// connection's context: dropping the runtime resumes neither, destroys both frames, and touches
// no freed context (the ASan build reports it if it does).
TEST(AsyncRuntime, DroppingItAbandonsTasksThatWaitAcrossContexts) {
  auto runtime = build();
  std::promise<void> waiting;
  std::atomic<bool> resumed{false};
  auto call_frame = std::make_shared<int>();
  auto task_frame = std::make_shared<int>();
  // The weak pointers observe the two frames without keeping them alive; task not expired before
  // the reset shows the awaited coroutine was still pending then.
  const std::weak_ptr<int> call = call_frame;
  const std::weak_ptr<int> task = task_frame;
  asio::co_spawn(runtime->connection_executors().front(),
                 await_on_workers(std::move(call_frame), runtime->executor(), std::move(task_frame),
                                  waiting, resumed),
                 asio::detached);
  waiting.get_future().wait();
  EXPECT_FALSE(task.expired());
  runtime.reset();
  EXPECT_FALSE(resumed);
  EXPECT_TRUE(call.expired()) << "the waiting call's frame outlived the runtime";
  EXPECT_TRUE(task.expired()) << "the awaited task's frame outlived the runtime";
}

TEST(AsyncRuntime, ExceptionOfTheMainTaskReachesTheCaller) {
  auto runtime = build();
  EXPECT_THROW(runtime->block_on([]() -> asio::awaitable<void> {
    // The co_return makes the lambda a coroutine, so the exception is raised when block_on runs
    // it, not when the lambda is called.
    throw std::runtime_error("boom");
    co_return;
  }()),
               std::runtime_error);
}

}  // namespace
