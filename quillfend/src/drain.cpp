/*
 * Races the server's own stop, a second shutdown signal and a timer set to `bound`, and reports
 * which finished first; only the server's own stop leaves its handlers to finish, since the other
 * two call stop_now.
 */
#include "quillfend/src/drain.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quillfend {

boost::asio::awaitable<DrainEnd> drain(Draining draining, std::chrono::milliseconds bound) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor, bound);
  auto stopped = draining.server.stopped();
  auto second = runtime::next_signal(draining.signals);
  // as_tuple hands the timer's outcome back as a value, so a cancelled wait does not throw.
  auto elapsed = limit.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  const auto first = co_await (std::move(stopped) || std::move(second) || std::move(elapsed));
  // Index 0 is the server's stop: nothing is cut off.
  if (first.index() == 0) co_return DrainEnd::Finished;
  draining.server.stop_now();
  co_return first.index() == 1 ? DrainEnd::SecondSignal : DrainEnd::TimedOut;
}

}  // namespace quillfend
