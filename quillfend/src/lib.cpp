#include "quillfend/src/lib.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "quillfend/src/identity.hpp"
#include "quillfend/src/rpc/mod.hpp"
#include "quillfend/src/socket_addr.hpp"
#include "quillfend/src/startup_publish.hpp"
#include "runtime/src/log_facade.hpp"
#include "runtime/src/signals.hpp"

namespace quillfend {
namespace {

template <class E>
std::unexpected<runtime::BoxedError> boxed(E error) {
  return std::unexpected(runtime::BoxedError(std::move(error)));
}

bool is_loopback(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6())
        .is_loopback();
  }
  return address.is_loopback();
}

}  // namespace

boost::asio::awaitable<ShutdownCause> wait_for_shutdown(boost::asio::awaitable<void> signal,
                                                        boost::asio::awaitable<void> stopped) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Both waits run side by side and the first completion decides, so neither can keep the other
  // from being seen.
  const auto first = co_await (std::move(signal) || std::move(stopped));
  co_return first.index() == 0 ? ShutdownCause::Signal : ShutdownCause::ServerStopped;
}

boost::asio::awaitable<std::expected<std::optional<Draining>, runtime::BoxedError>> run(
    const Args& args, const Settings& settings, Executors executors) {
  const auto& workers = executors.workers;
  auto identity = load_or_generate_identity(args.identity, args.allow_generate_identity);
  if (!identity) co_return boxed(std::move(identity.error()));
  auto keys = parse_identity_keys(identity->value.key);
  if (!keys) co_return boxed(std::move(keys.error()));

  auto context = rpc::new_rpc_context(workers, std::move(*keys));
  for (const auto& relay : settings.config.relays) {
    // The library's own error, as it came: start-up uses nothing of the access layer.
    if (auto added = context.client.add_relay(relay); !added) co_return boxed(added.error());
  }

  // Connecting and publishing the profile runs detached: start-up never waits for it and never
  // learns its outcome, which the task logs itself.
  if (!settings.config.relays.empty()) {
    const bool publish = startup_publish_flag(settings.metadata);
    boost::asio::co_spawn(workers,
                          publish_startup_metadata(context.client, settings.metadata, publish),
                          boost::asio::detached);
  }

  const auto address = parse_socket_addr(settings.config.rpc_addr);
  if (!address) co_return boxed(address.error());

  auto server = rpc::start_rpc_server(std::move(executors.connections), *address,
                                      rpc::clone_rpc_context(context));
  if (!server) co_return boxed(std::move(server.error()));
  // Caught before the line is logged: a supervisor that stops the daemon as soon as it reads
  // the line must reach the shutdown, not the system's default end.
  auto signal = runtime::ShutdownSignal::install(co_await boost::asio::this_coro::executor);
  runtime::log_info("quillfend", "JSON-RPC listening on {}", socket_addr_text(*address));
  // The endpoint has no login: whoever reaches it acts as the identity, so say so once when
  // that can be someone on another host.
  if (!is_loopback(address->address())) {
    runtime::log_warn("quillfend",
                      "JSON-RPC is reachable from other hosts and has no authentication; anyone "
                      "who can connect can act as this identity");
  }

  const auto stopper = *server;
  const auto cause =
      co_await wait_for_shutdown(runtime::shutdown_signal(signal), server->stopped());
  if (cause == ShutdownCause::Signal) {
    runtime::log_info("quillfend", "Shutting down\u2026");
    stopper.stop();
    // The signals stay caught while the calls begun are answered.
    co_return Draining{.server = stopper, .signals = std::move(signal)};
  }
  co_return std::nullopt;
}

}  // namespace quillfend
