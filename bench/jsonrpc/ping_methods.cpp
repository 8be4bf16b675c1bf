/*
 * Builds the benchmark's method table, with one method that answers every call with "pong", and
 * reads the process's resident set.
 */
#include "ping_methods.hpp"

#include <fstream>
#include <stdexcept>

namespace quillkit::jsonrpc::bench {

Methods ping_methods() {
  Methods methods;
  auto added = methods.add("system.ping", SyncCallback{[](std::string_view) -> MethodResult {
                             return json::Value("pong");
                           }});
  if (!added) throw std::logic_error(added.error().message());
  return methods;
}

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // VmRSS is given in kB, and stoull skips the leading blanks and stops at the unit, so "VmRSS:
    // 2048 kB" gives 2097152.
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

}  // namespace quillkit::jsonrpc::bench
