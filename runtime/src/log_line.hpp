#pragma once

// The layout of one log line, the same on the console and in the file:
//
//   2025-03-07T14:05:09.123456Z  INFO Starting quillfend
//   2025-03-07T14:05:09.123456Z  WARN relay refused the event relay=wss://a.example reason="too
//   big"
//
// The time stamp is UTC with microseconds, the level five characters wide; the target is not
// written. On a colour console the time stamp is dimmed and the level coloured.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/src/log_facade.hpp"

namespace quillfend::runtime {

using LogTime = std::chrono::sys_time<std::chrono::microseconds>;

// Days since 1970-01-01 (UTC) of a time stamp: the daily file it belongs to.
[[nodiscard]] std::int64_t log_day(LogTime time);

// "YYYY-MM-DD" of a day number.
void append_date(fmt::memory_buffer& out, std::int64_t day);

// One uncoloured line with its final line end.
void append_log_line(fmt::memory_buffer& out, LogTime time, LogLevel level,
                     std::string_view message, std::span<const LogField> fields);

// The console's form of a line made by append_log_line: the same text with the time stamp
// dimmed and the level coloured.
void colour_log_line(fmt::memory_buffer& out, std::string_view line, LogLevel level);

}  // namespace quillfend::runtime
