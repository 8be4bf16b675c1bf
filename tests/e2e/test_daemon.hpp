#pragma once

// The daemon's JSON-RPC side as `run` assembles it, in-process: a fresh identity, its Nostr
// client and the full method table served on 127.0.0.1 with an ephemeral port. Relays are
// added the way start-up adds configured ones; tests then talk to it through the clients of
// rpc_client.hpp.
//
//   TestRelay relay;
//   TestDaemon daemon;
//   daemon.add_relay(relay.url());
//   auto reply = daemon.http().call("events.note.list");

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillfend/src/rpc/context.hpp"
#include "quillkit/jsonrpc/server.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "rpc_client.hpp"
#include "support/io_threads.hpp"

namespace quillfend::e2e {

class TestDaemon {
 public:
  TestDaemon();
  // Stops the server and waits (bounded) until every connection has ended.
  ~TestDaemon();
  TestDaemon(const TestDaemon&) = delete;
  TestDaemon& operator=(const TestDaemon&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The identity's key pair, for signing events that the relays should hold as the daemon's.
  [[nodiscard]] const quillkit::nostrclient::Keys& keys() const { return keys_; }
  // The context every method group holds a copy of: they all share its client.
  [[nodiscard]] rpc::RpcContext& context() { return *context_; }

  // Adds the relay to the client; `connect` also starts its connection, as the start-up task
  // does. Without it the relay stays Initialized and is never asked anything.
  void add_relay(std::string_view url, bool connect = true);

  [[nodiscard]] RpcHttpClient http(std::chrono::milliseconds bound = kDefaultBound) const {
    return RpcHttpClient(port_, bound);
  }
  [[nodiscard]] RpcWebSocketClient websocket(
      std::chrono::milliseconds bound = kDefaultBound) const {
    return RpcWebSocketClient(port_, bound);
  }

 private:
  quillkit::test_support::IoThreads io_;
  // The server's connections, on threads of their own as in the daemon.
  quillkit::test_support::SerialContexts connections_{2};
  quillkit::nostrclient::Keys keys_;
  std::optional<rpc::RpcContext> context_;
  std::optional<quillkit::jsonrpc::ServerHandle> server_;
  std::uint16_t port_ = 0;
};

}  // namespace quillfend::e2e
