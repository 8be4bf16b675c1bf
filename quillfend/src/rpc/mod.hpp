#pragma once

// The JSON-RPC endpoint: one listener for HTTP POST and WebSocket, and the method table merged
// from the five groups in the order system, relays, profile, note, listing.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <expected>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "quillfend/src/rpc/context.hpp"
#include "quillfend/src/rpc/method.hpp"
#include "quillkit/debugrender/node.hpp"
#include "quillkit/jsonrpc/server.hpp"

namespace quillfend::rpc {

// Binding the address failed (the operating system's error), or a method name was registered
// twice.
struct RpcServerError {
  std::variant<std::error_code, quillkit::jsonrpc::RegisterError> kind;

  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

// Binds the address, builds the method table on copies of `context` and starts serving. The
// connections are spread over `executors`, each of which must run one handler at a time.
[[nodiscard]] std::expected<quillkit::jsonrpc::ServerHandle, RpcServerError> start_rpc_server(
    std::vector<boost::asio::any_io_executor> executors,
    const boost::asio::ip::tcp::endpoint& address, RpcContext context);

}  // namespace quillfend::rpc
