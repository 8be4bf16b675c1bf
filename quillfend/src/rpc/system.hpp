#pragma once

// system.ping, system.get_info and system.help: they read nothing but the context, ignore their
// parameters and cannot fail.

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/value.hpp"

namespace quillfend::rpc {

[[nodiscard]] quillkit::json::Value system_ping();
// {"build", "uptime_secs", "version"}: whole seconds since the context was built.
[[nodiscard]] quillkit::json::Value system_get_info(const RpcContext& context);
// The 14 method names in their fixed order, whatever the table holds.
[[nodiscard]] quillkit::json::Value system_help();

[[nodiscard]] RegisterResult register_system_methods(RpcContext context);

}  // namespace quillfend::rpc
