#pragma once

// The bounded queue between the threads that log and the one thread that writes the file.
// Many producers, one consumer, fixed capacity, no lock: a producer that finds it full gets
// false back at once instead of waiting (D. Vyukov's bounded queue, with one consumer).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quillfend::runtime {

// A formatted line and the UTC day (days since the epoch) whose file it belongs to.
struct LogEntry {
  std::int64_t day = 0;
  std::string line;
};

class LogQueue {
 public:
  explicit LogQueue(std::size_t capacity)
      : capacity_(capacity), slots_(std::make_unique<Slot[]>(capacity)) {
    for (std::size_t i = 0; i < capacity; ++i)
      slots_[i].sequence.store(i, std::memory_order_relaxed);
  }

  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  [[nodiscard]] std::size_t capacity() const { return capacity_; }

  // Any thread. False, with entry untouched, when the queue is full.
  [[nodiscard]] bool try_push(LogEntry& entry) {
    std::size_t position = tail_.load(std::memory_order_relaxed);
    while (true) {
      Slot& slot = slots_[position % capacity_];
      const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
      if (sequence == position) {
        if (tail_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
          slot.entry = std::move(entry);
          slot.sequence.store(position + 1, std::memory_order_release);
          return true;
        }
      } else if (sequence < position) {
        return false;  // the slot still holds the entry of the previous round
      } else {
        position = tail_.load(std::memory_order_relaxed);
      }
    }
  }

  // The consumer thread only.
  [[nodiscard]] std::optional<LogEntry> try_pop() {
    Slot& slot = slots_[head_ % capacity_];
    if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) return std::nullopt;
    std::optional<LogEntry> entry(std::move(slot.entry));
    slot.entry = LogEntry{};  // give the line's memory back now, not a round later
    slot.sequence.store(head_ + capacity_, std::memory_order_release);
    ++head_;
    popped_.store(head_, std::memory_order_release);
    return entry;
  }

  // The consumer thread only: whether try_pop() would return an entry.
  [[nodiscard]] bool has_entry() const {
    return slots_[head_ % capacity_].sequence.load(std::memory_order_acquire) == head_ + 1;
  }

  // How many entries producers have claimed so far, and how many the consumer has taken.
  [[nodiscard]] std::size_t pushed() const { return tail_.load(std::memory_order_acquire); }
  [[nodiscard]] std::size_t popped() const { return popped_.load(std::memory_order_acquire); }

 private:
  struct Slot {
    std::atomic<std::size_t> sequence;
    LogEntry entry;
  };

  // Producers and the consumer update their ends on separate cache lines.
  static constexpr std::size_t kCacheLine = 64;

  const std::size_t capacity_;
  std::unique_ptr<Slot[]> slots_;
  alignas(kCacheLine) std::atomic<std::size_t> tail_{0};
  alignas(kCacheLine) std::size_t head_ = 0;
  std::atomic<std::size_t> popped_{0};
};

}  // namespace quillfend::runtime
