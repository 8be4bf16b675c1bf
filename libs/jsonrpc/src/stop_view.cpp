#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include "sessions.hpp"

namespace quillkit::jsonrpc::detail {
namespace asio = boost::asio;

namespace {

// What reaches the operation the coroutine waits on. Beast's WebSocket reads give way to a
// terminal cancellation only, so a stage that may interrupt is passed on as one.
struct PassOn {
  const bool* reading;
  asio::cancellation_type operator()(asio::cancellation_type type) const {
    if (type == asio::cancellation_type::none) return type;
    if (*reading) return asio::cancellation_type::terminal;
    return type & end_stage;
  }
};

}  // namespace

asio::awaitable<void> StopView::attach() {
  co_await asio::this_coro::reset_cancellation_state(asio::enable_total_cancellation(),
                                                     PassOn{&reading_});
  // A recorded first stage must not make every later wait of a running call throw.
  co_await asio::this_coro::throw_if_cancelled(false);
}

Stopping StopView::stage(const asio::cancellation_state& state) {
  const auto cancelled = state.cancelled();
  if ((cancelled & end_stage) != asio::cancellation_type::none) return Stopping::ending;
  if (cancelled != asio::cancellation_type::none) return Stopping::draining;
  return Stopping::no;
}

}  // namespace quillkit::jsonrpc::detail
