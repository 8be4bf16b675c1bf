#include "in_flight.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillkit::jsonrpc {
namespace asio = boost::asio;

asio::awaitable<void> InFlight::start_call() {
  if (calls_ < max_calls_ && waiters_.empty()) {
    ++calls_;
    co_return;
  }
  asio::steady_timer wake(co_await asio::this_coro::executor,
                          asio::steady_timer::time_point::max());
  Waiter waiter{.wake = &wake};
  waiters_.push_back(&waiter);
  // A waiter whose coroutine is destroyed unwaited (its executor is going away) leaves the line.
  struct Leave {
    std::deque<Waiter*>& line;
    Waiter& waiter;
    ~Leave() {
      if (!waiter.granted) std::erase(line, &waiter);
    }
  } leave{waiters_, waiter};
  while (!waiter.granted) {
    co_await wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void InFlight::end_call() {
  if (waiters_.empty()) {
    --calls_;
    freed();
  } else {
    // The place goes straight to the first in line: a call started elsewhere meanwhile cannot
    // take it, so nobody waits for good behind later comers.
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->granted = true;
    next->wake->cancel();
  }
}

void InFlight::remove_bytes(std::size_t bytes) {
  bytes_ -= bytes;
  freed();
}

}  // namespace quillkit::jsonrpc
