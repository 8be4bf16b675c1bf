#pragma once

#include <cstddef>
#include <string>

#include "quillkit/jsonrpc/methods.hpp"

namespace quillkit::jsonrpc::bench {

inline constexpr std::string_view kPingRequest =
    R"({"jsonrpc":"2.0","method":"system.ping","id":1})";

// "system.ping" answering "pong", as the daemon's own does.
Methods ping_methods();

// The process's resident set in bytes, from /proc/self/status.
std::size_t resident_bytes();

}  // namespace quillkit::jsonrpc::bench
