/*
 * Binds the JSON-RPC listener first, then builds one method table by merging each group's
 * registrations into a root module, and hands the listener and the table to the server. The root
 * and every group get their own copy of the context. A bind failure or a clash of method names
 * stops start-up before any request is served. Either error is wrapped in RpcServerError, whose
 * text and debug renderings depend on which alternative it holds.
 */
#include "quillfend/src/rpc/mod.hpp"

#include "quillfend/src/rpc/events/listing/mod.hpp"
#include "quillfend/src/rpc/events/note/mod.hpp"
#include "quillfend/src/rpc/events/profile/mod.hpp"
#include "quillfend/src/rpc/relays/mod.hpp"
#include "quillfend/src/rpc/system.hpp"
#include "quillkit/debugrender/os_error.hpp"

namespace quillfend::rpc {
namespace {

namespace dr = quillkit::debugrender;
namespace jsonrpc = quillkit::jsonrpc;

using GroupFn = RegisterResult (*)(RpcContext);

}  // namespace

std::string RpcServerError::message() const {
  // An operating-system error reads as its message plus its number, e.g. code 98 gives "<message>
  // (os error 98)".
  if (const auto* code = std::get_if<std::error_code>(&kind)) {
    return code->message() + " (os error " + std::to_string(code->value()) + ")";
  }
  return std::get<jsonrpc::RegisterError>(kind).message();
}

dr::Node RpcServerError::debug_node() const {
  if (const auto* code = std::get_if<std::error_code>(&kind)) return dr::os_error(*code);
  const auto& registration = std::get<jsonrpc::RegisterError>(kind);
  return dr::Node::record("MethodAlreadyRegistered",
                          {{"method", dr::Node::quoted(registration.method_name())}});
}

std::expected<jsonrpc::ServerHandle, RpcServerError> start_rpc_server(
    std::vector<boost::asio::any_io_executor> executors,
    const boost::asio::ip::tcp::endpoint& address, RpcContext context) {
  auto listener = jsonrpc::Listener::bind(std::move(executors), address);
  // The bind comes before any registration, so a bad or busy address fails without building the
  // table.
  if (!listener) return std::unexpected(RpcServerError{listener.error()});

  RpcModule root(clone_rpc_context(context));
  // Groups merge in this order, so a name that a later group reuses fails at that group's merge.
  for (const GroupFn group :
       {register_system_methods, register_relays_methods, register_profile_methods,
        register_note_methods, register_listing_methods}) {
    auto table = group(clone_rpc_context(context));
    if (!table) return std::unexpected(RpcServerError{table.error()});
    if (auto merged = root.merge(std::move(*table)); !merged) {
      return std::unexpected(RpcServerError{merged.error()});
    }
  }
  return jsonrpc::start(std::move(*listener), std::move(root).into_methods());
}

}  // namespace quillfend::rpc
