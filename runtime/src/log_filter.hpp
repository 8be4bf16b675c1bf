#pragma once

// The one filter that decides which events reach the console and the file. Directives are
// separated by commas; each is a level ("info") that applies to every target, or target=level
// ("quillfend=debug"), where a target matches itself and its "::" children. The most specific
// target directive that matches decides; otherwise the bare level does; with neither, the event
// is dropped. Levels: off, error, warn, info, debug, trace (any letter case). Blanks around a
// directive and empty directives are ignored.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/src/log_facade.hpp"

namespace quillfend::runtime {

// The environment variable that holds the filter directives.
inline constexpr const char* kLogFilterVariable = "QUILLFEND_LOG";

class LogFilter {
 public:
  // Strict: the first directive that does not parse is the error, as a sentence that names it.
  [[nodiscard]] static std::expected<LogFilter, std::string> parse(std::string_view directives);
  // Lenient: a directive that does not parse is skipped and its error added to skipped.
  [[nodiscard]] static LogFilter parse_lenient(std::string_view directives,
                                               std::vector<std::string>& skipped);

  [[nodiscard]] bool enabled(LogLevel level, std::string_view target) const;
  // The most verbose level any directive lets through, 0 when every event is dropped.
  [[nodiscard]] std::uint8_t max_level() const { return max_level_; }
  // Whether every target gets the same answer, so enabled() needs only the level.
  [[nodiscard]] bool by_level_only() const { return targets_.empty(); }

 private:
  struct TargetDirective {
    std::string target;
    std::uint8_t level;
  };

  void add(std::optional<std::string_view> target, std::uint8_t level);

  std::uint8_t default_level_ = 0;
  std::uint8_t max_level_ = 0;
  std::vector<TargetDirective> targets_;  // longest target first
};

// The filter the environment asks for: the directives of QUILLFEND_LOG when the variable is set
// (env_value non-null), valid UTF-8 and parses in full; otherwise default_directive ("info" when
// absent), parsed leniently. Every directive skipped, and an environment value that was set but
// ignored, adds a line for standard error to diagnostics.
struct EnvironmentFilter {
  LogFilter filter;
  std::vector<std::string> diagnostics;
};
[[nodiscard]] EnvironmentFilter filter_from_environment(
    const char* env_value, std::optional<std::string_view> default_directive);

// Whether the console may use colours, given the value of NO_COLOR (null when unset): only a
// non-empty, valid UTF-8 value turns them off.
[[nodiscard]] bool console_colour_from_environment(const char* no_color_value);

}  // namespace quillfend::runtime
