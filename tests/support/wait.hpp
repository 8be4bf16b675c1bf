#pragma once

// Waiting in a test for something that another thread brings about. The bound only keeps a
// broken test from hanging; nothing is timed.

#include <chrono>
#include <thread>

namespace quillkit::test_support {

template <typename Condition>
[[nodiscard]] bool eventually(Condition condition,
                              std::chrono::milliseconds bound = std::chrono::seconds(20)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quillkit::test_support
