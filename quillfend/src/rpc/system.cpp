/*
 * Answers the three system methods from the context alone: a fixed "pong", the version and build
 * copied from the context's info object together with the time since start, and a fixed list of
 * method names. Registration wraps each answer in a lambda that drops the raw parameters.
 */
#include "quillfend/src/rpc/system.hpp"

#include <array>
#include <string_view>

namespace quillfend::rpc {
namespace {

namespace json = quillkit::json;

// Written out here rather than read from the merged table, so a method added to a group only shows
// in system.help once it is also listed here.
constexpr std::array<std::string_view, 14> kMethodNames = {
    "system.get_info",        "system.help",      "system.ping",         "events.listing.list",
    "events.listing.publish", "events.note.list", "events.note.publish", "events.profile.list",
    "events.profile.publish", "relays.add",       "relays.connect",      "relays.list",
    "relays.remove",          "relays.status",
};

json::Value info_member(const RpcContext& context, std::string_view key) {
  // A missing key gives a default-constructed value instead of failing the call.
  const json::Value* member = context.info->find(key);
  return member != nullptr ? *member : json::Value();
}

}  // namespace

json::Value system_ping() {
  return json::Value("pong");
}

json::Value system_get_info(const RpcContext& context) {
  // steady_clock does not move with wall-clock changes; the cast truncates, so 1.9 s reports 1.
  const auto uptime = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::now() - context.started);
  json::Object info;
  info.emplace("version", info_member(context, "version"));
  info.emplace("build", info_member(context, "build"));
  info.emplace("uptime_secs", static_cast<std::uint64_t>(uptime.count()));
  return json::Value(std::move(info));
}

json::Value system_help() {
  json::Array names;
  names.reserve(kMethodNames.size());
  for (const auto name : kMethodNames)
    names.emplace_back(name);
  return json::Value(std::move(names));
}

RegisterResult register_system_methods(RpcContext context) {
  return build_group(
      std::move(context),
      [](RpcModule& m) {
        return m.register_method("system.ping",
                                 [](std::string_view, const RpcContext&) { return system_ping(); });
      },
      [](RpcModule& m) {
        return m.register_method("system.get_info", [](std::string_view, const RpcContext& ctx) {
          return system_get_info(ctx);
        });
      },
      [](RpcModule& m) {
        return m.register_method("system.help",
                                 [](std::string_view, const RpcContext&) { return system_help(); });
      });
}

}  // namespace quillfend::rpc
