#pragma once

// What the running exchanges of one connection hold between them: asynchronous calls started
// and not yet settled, and the bytes of their request texts, of the parameters handed to their
// calls and of the answers they have kept. A peer that sends batch after batch while earlier
// ones still run escapes any bound on its unsent answers unless this is counted too.
//
// Calls are bounded here: an exchange that wants to start one more waits, behind every exchange
// that asked before it, until a call of the connection settles. Bytes are only counted: the
// WebSocket reader stops reading while they and the unsent answers pass their budget, but a
// running exchange never waits for bytes, so one batch bigger than the budget still runs to its
// end. Used on the connection's executor only, which runs one handler at a time.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace quillkit::jsonrpc {

class InFlight {
 public:
  explicit InFlight(std::size_t max_calls) : max_calls_(max_calls) {}
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;

  [[nodiscard]] std::size_t calls() const { return calls_; }
  [[nodiscard]] bool calls_full() const { return calls_ >= max_calls_; }
  [[nodiscard]] std::size_t bytes() const { return bytes_; }

  // Takes a place for one call: at once when one is free and nobody waits for one, else in turn.
  [[nodiscard]] boost::asio::awaitable<void> start_call();
  // A call has settled: its place passes to the first waiter, or is free again.
  void end_call();

  void add_bytes(std::size_t bytes) { bytes_ += bytes; }
  void remove_bytes(std::size_t bytes);

  // Called whenever a place or bytes come free: the reader that waits for room learns of it.
  void on_free(std::function<void()> callback) { on_free_ = std::move(callback); }

 private:
  struct Waiter {
    boost::asio::steady_timer* wake;
    bool granted = false;
  };

  void freed() const {
    if (on_free_) on_free_();
  }

  std::size_t max_calls_;
  std::size_t calls_ = 0;
  std::size_t bytes_ = 0;
  // Each waits on a timer of its own, so that a place wakes one waiter, not all of them.
  std::deque<Waiter*> waiters_;
  std::function<void()> on_free_;
};

// Bytes an exchange holds in an InFlight, given back when it ends or is destroyed; moving it
// moves the bytes with it.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(HeldBytes&& other) noexcept
      : in_flight_(std::exchange(other.in_flight_, nullptr)), bytes_(other.bytes_) {}
  HeldBytes& operator=(HeldBytes&& other) noexcept {
    if (this != &other) {
      set(0);
      in_flight_ = std::exchange(other.in_flight_, nullptr);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  ~HeldBytes() { set(0); }

  void attach(InFlight& in_flight) { in_flight_ = &in_flight; }
  [[nodiscard]] bool attached() const { return in_flight_ != nullptr; }
  // What is held from now on.
  void set(std::size_t bytes) {
    if (in_flight_ == nullptr || bytes == bytes_) return;
    if (bytes > bytes_) {
      in_flight_->add_bytes(bytes - bytes_);
    } else {
      in_flight_->remove_bytes(bytes_ - bytes);
    }
    bytes_ = bytes;
  }

 private:
  InFlight* in_flight_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace quillkit::jsonrpc
