#pragma once

// The logging facade: what the daemon calls to log an event. An event has a level, a target
// naming the module that logs it ("quillfend", "quillfend::identity",
// "quillfen_runtime::signals"), a message and optional further fields:
//
//   log_info("quillfend", "Starting quillfend");
//   log_info("quillfend", "JSON-RPC listening on {}", addr);          // formatted only if enabled
//   log_warn("quillfend", "relay refused the event", {{"relay", url}, {"reason", reason}});
//
// Until init_logging() (logging.hpp) has installed the pipeline nothing is logged, and a call
// whose level no directive lets through costs one relaxed atomic load and a comparison.
// Any thread may log at any time.
//
// The general libraries under libs/ stay log-free: they report through their return values and
// never include this header.

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

namespace quillfend::runtime {

// Ordered from the least to the most verbose, so that a filter's maximum is a single number.
// The Nostr client library keeps a level of its own (nostrclient/log.hpp): libs/ know nothing
// of the daemon, so its sink cannot take this type, and the facade stays free of the library's
// headers. logging.cpp maps the one onto the other, in the one place where the library's
// records come in.
enum class LogLevel : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// A further field of an event, written after the message as name=value. Both views need to
// live only for the duration of the call.
struct LogField {
  std::string_view name;
  std::string_view value;
};

namespace log_detail {

// The most verbose level that any directive of the installed filter lets through; 0 (nothing)
// until a pipeline is installed.
inline std::atomic<std::uint8_t> max_level{0};

[[nodiscard]] inline bool may_pass(LogLevel level) {
  return static_cast<std::uint8_t>(level) <= max_level.load(std::memory_order_relaxed);
}

// Out of line: the full filter decision, then both outputs.
void dispatch(LogLevel level, std::string_view target, std::string_view message,
              std::span<const LogField> fields);
[[nodiscard]] bool target_enabled(LogLevel level, std::string_view target);

}  // namespace log_detail

// Whether an event of this level and target would reach the outputs; for callers whose fields
// are costly to compute.
[[nodiscard]] inline bool log_enabled(LogLevel level, std::string_view target) {
  return log_detail::may_pass(level) && log_detail::target_enabled(level, target);
}

inline void log_event(LogLevel level, std::string_view target, std::string_view message,
                      std::initializer_list<LogField> fields = {}) {
  if (log_detail::may_pass(level)) {
    log_detail::dispatch(level, target, message, std::span(fields.begin(), fields.size()));
  }
}

// The message is formatted with {fmt} only once the level has passed the quick check.
template <typename Arg, typename... Args>
void log_event(LogLevel level, std::string_view target, fmt::format_string<Arg, Args...> format,
               Arg&& arg, Args&&... args) {
  if (log_detail::may_pass(level) && log_detail::target_enabled(level, target)) {
    fmt::memory_buffer message;
    fmt::format_to(std::back_inserter(message), format, std::forward<Arg>(arg),
                   std::forward<Args>(args)...);
    log_detail::dispatch(level, target, std::string_view(message.data(), message.size()), {});
  }
}

#define QUILLFEND_LOG_LEVEL_FUNCTIONS(name, level)                                         \
  inline void name(std::string_view target, std::string_view message,                      \
                   std::initializer_list<LogField> fields = {}) {                          \
    log_event(level, target, message, fields);                                             \
  }                                                                                        \
  template <typename Arg, typename... Args>                                                \
  void name(std::string_view target, fmt::format_string<Arg, Args...> format, Arg&& arg,   \
            Args&&... args) {                                                              \
    log_event(level, target, format, std::forward<Arg>(arg), std::forward<Args>(args)...); \
  }

QUILLFEND_LOG_LEVEL_FUNCTIONS(log_trace, LogLevel::Trace)
QUILLFEND_LOG_LEVEL_FUNCTIONS(log_debug, LogLevel::Debug)
QUILLFEND_LOG_LEVEL_FUNCTIONS(log_info, LogLevel::Info)
QUILLFEND_LOG_LEVEL_FUNCTIONS(log_warn, LogLevel::Warn)
QUILLFEND_LOG_LEVEL_FUNCTIONS(log_error, LogLevel::Error)

#undef QUILLFEND_LOG_LEVEL_FUNCTIONS

}  // namespace quillfend::runtime
