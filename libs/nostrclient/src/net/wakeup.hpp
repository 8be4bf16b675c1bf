#pragma once

// One coroutine's wait for something that another handler on the same strand will report,
// bounded by a deadline. A timer does the waiting so that no thread ever sleeps.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillkit::nostrclient {

using Clock = boost::asio::steady_timer::clock_type;

class Wakeup {
 public:
  explicit Wakeup(const boost::asio::any_io_executor& executor) : timer_(executor) {}

  void wake() {
    woken_ = true;
    timer_.cancel();
  }
  [[nodiscard]] bool woken() const { return woken_; }

  // True when woken, false when the deadline came first.
  [[nodiscard]] boost::asio::awaitable<bool> wait_until(Clock::time_point deadline) {
    if (!woken_) {
      timer_.expires_at(deadline);
      co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    co_return woken_;
  }

 private:
  boost::asio::steady_timer timer_;
  bool woken_ = false;
};

}  // namespace quillkit::nostrclient
