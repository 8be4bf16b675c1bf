#pragma once

// The daemon's life between reading its configuration and stopping: identity, the RPC context
// with its Nostr client and the configured relays, the start-up publish in the background, the
// JSON-RPC endpoint, and the wait for Ctrl+C.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <vector>

#include "quillfend/src/cli.hpp"
#include "quillfend/src/drain.hpp"
#include "quillfend/src/settings.hpp"
#include "runtime/src/boxed_error.hpp"

namespace quillfend {

enum class ShutdownCause { Signal, ServerStopped };

// Whichever of the two completes first; the other is cancelled.
[[nodiscard]] boost::asio::awaitable<ShutdownCause> wait_for_shutdown(
    boost::asio::awaitable<void> signal, boost::asio::awaitable<void> stopped);

// Where the daemon's work runs: spawned tasks on the workers, and the JSON-RPC server's
// connections spread over executors that each run one handler at a time.
struct Executors {
  boost::asio::any_io_executor workers;
  std::vector<boost::asio::any_io_executor> connections;
};

// Runs the daemon until Ctrl+C or until its server stops by itself. The first failure before the
// wait ends it with that step's error, unchanged. After a signal it asks the server to stop and
// returns at once with what is still finishing; nothing after the server's own stop.
[[nodiscard]] boost::asio::awaitable<std::expected<std::optional<Draining>, runtime::BoxedError>>
run(const Args& args, const Settings& settings, Executors executors);

}  // namespace quillfend
