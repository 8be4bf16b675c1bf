#include "quillfend/src/rpc/relays/connect.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <vector>

#include "nostr/src/relays.hpp"

namespace quillfend::rpc {

namespace asio = boost::asio;
namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;

boost::asio::awaitable<void> connect_relays_task(nc::Client client) {
  nostr::connect_relays(client);
  co_return;
}

namespace {

struct StatusCounts {
  std::uint64_t connected = 0;
  std::uint64_t connecting = 0;
  // Every other status: initialized, pending, disconnected, terminated, banned, sleeping.
  std::uint64_t disconnected = 0;
};

StatusCounts count_statuses(const std::vector<nc::Relay>& relays) {
  StatusCounts counts;
  for (const auto& relay : relays) {
    switch (relay.status()) {
      case nc::RelayStatus::Connected:
        ++counts.connected;
        break;
      case nc::RelayStatus::Connecting:
        ++counts.connecting;
        break;
      default:
        ++counts.disconnected;
        break;
    }
  }
  return counts;
}

json::Value connect_answer(const StatusCounts& counts, bool spawned) {
  json::Object answer;
  answer.emplace("connected", counts.connected);
  answer.emplace("connecting", counts.connecting);
  answer.emplace("disconnected", counts.disconnected);
  answer.emplace("spawned_connect", spawned);
  return json::Value(std::move(answer));
}

}  // namespace

boost::asio::awaitable<RpcResult> relays_connect(std::string /*params*/,
                                                 const RpcContext& context) {
  const auto relays = context.client.relays();
  if (relays.empty()) co_return std::unexpected(RpcError::no_relays());

  const auto counts = count_statuses(relays);
  // Spawned even when the only relays counted as disconnected are ones the connect-all leaves
  // alone (pending, disconnected, banned): the counts say what is not up, not what a connect
  // would change.
  const bool spawn = counts.disconnected > 0;
  if (spawn) {
    asio::co_spawn(co_await asio::this_coro::executor, connect_relays_task(context.client),
                   asio::detached);
  }
  co_return connect_answer(counts, spawn);
}

RegisterStep register_relays_connect(RpcModule& module) {
  return module.register_async_method("relays.connect", relays_connect_callback);
}

}  // namespace quillfend::rpc
