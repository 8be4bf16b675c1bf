/*
 * Checks LogQueue as a bounded queue. try_push fails when the queue is full and leaves the entry
 * with the caller, and try_pop returns entries in push order until it comes back empty. The second
 * test runs several producer threads spinning on try_push against one consumer spinning on
 * try_pop.
 */
#include "runtime/src/log_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace quillfend::runtime {
namespace {

TEST(LogQueue, RefusesWhenFullAndAcceptsAgainOncePopped) {
  LogQueue queue(3);
  for (int i = 0; i < 3; ++i) {
    LogEntry entry{i, std::to_string(i)};
    ASSERT_TRUE(queue.try_push(entry));
  }
  LogEntry extra{9, "kept by the caller"};
  // A refused push takes nothing from the entry, so the same object can be pushed again once a pop
  // frees a slot.
  EXPECT_FALSE(queue.try_push(extra));
  EXPECT_EQ(extra.line, "kept by the caller");

  EXPECT_EQ(queue.try_pop()->line, "0");
  EXPECT_TRUE(queue.try_push(extra));
  std::vector<std::string> rest;
  while (auto entry = queue.try_pop())
    rest.push_back(entry->line);
  EXPECT_EQ(rest, (std::vector<std::string>{"1", "2", "kept by the caller"}));
  // Four, not five: the refused push is not counted.
  EXPECT_EQ(queue.pushed(), 4U);
  EXPECT_EQ(queue.popped(), 4U);
}

// Several producers against one consumer: nothing is lost or duplicated, and each producer's
// lines keep their order.
TEST(LogQueue, ManyProducersOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 20'000;
  LogQueue queue(64);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&queue, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        LogEntry entry{p, std::to_string(i)};
        // With room for 64 entries and 80,000 to send, producers often find the queue full and
        // must retry.
        while (!queue.try_push(entry))
          std::this_thread::yield();
      }
    });
  }
  std::vector<int> next(kProducers, 0);
  for (int taken = 0; taken < kProducers * kPerProducer;) {
    if (auto entry = queue.try_pop()) {
      // The day field carries the producer index here; next holds the number each producer should
      // have sent next.
      ASSERT_EQ(entry->line, std::to_string(next[entry->day])) << "producer " << entry->day;
      ++next[entry->day];
      ++taken;
    }
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_FALSE(queue.has_entry());
}

}  // namespace
}  // namespace quillfend::runtime
