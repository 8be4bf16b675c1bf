#include "test_daemon.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <iostream>

#include "nostr/src/relays.hpp"
#include "quillfend/src/rpc/mod.hpp"

namespace quillfend::e2e {
namespace {

namespace asio = boost::asio;

// A server that cannot start leaves nothing to test: say why and stop at once.
[[noreturn]] void give_up(const std::string& why) {
  std::cerr << "test daemon: " << why << '\n';
  std::abort();
}

}  // namespace

TestDaemon::TestDaemon() : keys_(quillkit::nostrclient::Keys::generate()) {
  context_.emplace(rpc::new_rpc_context(io_.executor(), keys_));
  const asio::ip::tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  auto server =
      rpc::start_rpc_server(connections_.executors(), loopback, rpc::clone_rpc_context(*context_));
  if (!server) give_up("the JSON-RPC server did not start: " + server.error().message());
  port_ = server->local_endpoint().port();
  server_.emplace(std::move(*server));
}

TestDaemon::~TestDaemon() {
  server_->stop();
  auto stopped = asio::co_spawn(io_.executor(), server_->stopped(), asio::use_future);
  if (stopped.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    give_up("the JSON-RPC server did not stop");
  }
  // The method table holds copies of the context: once both are gone the client ends its relay
  // connections, before the threads that run them.
  server_.reset();
  context_.reset();
}

void TestDaemon::add_relay(std::string_view url, bool connect) {
  if (auto added = nostr::add_relay(context_->client, url); !added) {
    give_up("relay " + std::string(url) + " refused: " + added.error().message());
  }
  if (connect) nostr::connect_relays(context_->client);
}

}  // namespace quillfend::e2e
