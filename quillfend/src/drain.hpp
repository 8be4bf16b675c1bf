#pragma once

// The one wait between `run` returning after a signal and the runtime's drop: the connections
// finish what they had begun (a publish that reached its relays is answered with its event id),
// within a bound, and a second signal cuts it short.

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "quillkit/jsonrpc/server.hpp"
#include "runtime/src/signals.hpp"

namespace quillfend {

// What a stop by signal leaves running when `run` returns: the server, answering the calls it
// had begun, and the signals, still caught.
struct Draining {
  quillkit::jsonrpc::ServerHandle server;
  runtime::ShutdownSignal signals;
};

// How long the calls begun before a stop may take to be answered.
inline constexpr std::chrono::seconds drain_bound{5};

enum class DrainEnd { Finished, SecondSignal, TimedOut };

// Until the server has stopped, a second signal or `bound`, whichever comes first; in the two
// latter cases what still runs on the server is cut off. Logs nothing.
[[nodiscard]] boost::asio::awaitable<DrainEnd> drain(Draining draining,
                                                     std::chrono::milliseconds bound);

}  // namespace quillfend
