/*
 * Checks the text form of a log line: a UTC timestamp with microseconds, the level right-aligned
 * in five characters, the message, then key=value fields, and a final newline. append_log_line
 * writes into an fmt buffer. colour_log_line adds ANSI escapes to a line already formatted.
 * log_day and append_date give the UTC day number and its date text.
 */
#include "runtime/src/log_line.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillfend::runtime {
namespace {

using namespace std::chrono;

// Builds a LogTime from calendar parts counted from sys_days, so the parts are read as UTC.
LogTime at(int y, unsigned m, unsigned d, hours h, minutes min, seconds s, microseconds us) {
  return LogTime(sys_days(year(y) / month(m) / day(d))) + h + min + s + us;
}

std::string line(LogTime time, LogLevel level, std::string_view message,
                 std::vector<LogField> fields = {}) {
  fmt::memory_buffer out;
  append_log_line(out, time, level, message, fields);
  return fmt::to_string(out);
}

// Single-digit month, day, minute and second check the zero padding.
const LogTime kExample = at(2025, 3, 7, 14h, 5min, 9s, 123456us);

TEST(LogLine, TimeStampLevelMessage) {
  EXPECT_EQ(line(kExample, LogLevel::Info, "Starting quillfend"),
            "2025-03-07T14:05:09.123456Z  INFO Starting quillfend\n");
}

TEST(LogLine, LevelIsFiveCharactersWide) {
  const std::vector<std::pair<LogLevel, std::string>> levels = {{LogLevel::Trace, "TRACE"},
                                                                {LogLevel::Debug, "DEBUG"},
                                                                {LogLevel::Info, " INFO"},
                                                                {LogLevel::Warn, " WARN"},
                                                                {LogLevel::Error, "ERROR"}};
  for (const auto& [level, text] : levels) {
    EXPECT_EQ(line(kExample, level, "m"), "2025-03-07T14:05:09.123456Z " + text + " m\n");
  }
}

TEST(LogLine, TimeStampEdges) {
  // Covers the epoch, a leap day at its last microsecond, one microsecond past midnight, and 2100,
  // which is not a leap year.
  const std::vector<std::pair<LogTime, std::string>> cases = {
      {LogTime{}, "1970-01-01T00:00:00.000000Z"},
      {at(2000, 2, 29, 23h, 59min, 59s, 999999us), "2000-02-29T23:59:59.999999Z"},
      {at(2024, 12, 31, 0h, 0min, 0s, 1us), "2024-12-31T00:00:00.000001Z"},
      {at(2100, 3, 1, 12h, 0min, 0s, 0us), "2100-03-01T12:00:00.000000Z"},
  };
  // The first 27 characters are the timestamp alone: 10 for the date, 1 for T, 8 for the time, 7
  // for the fraction and 1 for Z.
  for (const auto& [time, text] : cases)
    EXPECT_EQ(line(time, LogLevel::Info, "m").substr(0, 27), text);
}

TEST(LogLine, FieldsFollowTheMessage) {
  // A plain value stays bare, while the reason and the empty value are quoted, with inner quotes
  // backslash-escaped.
  EXPECT_EQ(line(kExample, LogLevel::Warn, "relay refused the event",
                 {{"relay", "wss://a.example"}, {"reason", "too \"big\""}, {"empty", ""}}),
            "2025-03-07T14:05:09.123456Z  WARN relay refused the event relay=wss://a.example "
            "reason=\"too \\\"big\\\"\" empty=\"\"\n");
}

TEST(LogLine, ControlCharactersCannotBreakTheLine) {
  // Newline, carriage return, escape and DEL are shown as escapes, so one record cannot pose as
  // several lines or restyle a terminal; a tab is kept, and a field value with a newline is
  // quoted.
  EXPECT_EQ(line(kExample, LogLevel::Info, "a\nforged\r\x1b[31mred\tok\x7f", {{"k", "x\ny"}}),
            "2025-03-07T14:05:09.123456Z  INFO a\\nforged\\r\\x1b[31mred\tok\\x7f k=\"x\\ny\"\n");
}

TEST(LogLine, NonAsciiTextPassesUnchanged) {
  // Bytes above ASCII are copied as they are, not escaped.
  EXPECT_EQ(line(kExample, LogLevel::Info, "Shutting down\xe2\x80\xa6"),
            "2025-03-07T14:05:09.123456Z  INFO Shutting down\xe2\x80\xa6\n");
}

TEST(LogLine, ConsoleColoursDimTheTimeAndColourTheLevel) {
  const std::string plain = line(kExample, LogLevel::Warn, "careful");
  fmt::memory_buffer out;
  // Colour is added to a finished plain line: the timestamp is dimmed and the level is coloured,
  // including the padding space before WARN.
  colour_log_line(out, plain, LogLevel::Warn);
  EXPECT_EQ(fmt::to_string(out),
            "\x1b[2m2025-03-07T14:05:09.123456Z\x1b[0m \x1b[33m WARN\x1b[0m careful\n");
}

TEST(LogDay, ChangesExactlyAtUtcMidnight) {
  const LogTime midnight = at(2025, 3, 8, 0h, 0min, 0s, 0us);
  // Days count from the epoch with floor division, so the instant before 1970 is day -1, not 0.
  EXPECT_EQ(log_day(midnight) - log_day(midnight - 1us), 1);
  EXPECT_EQ(log_day(midnight), log_day(midnight + 24h - 1us));
  EXPECT_EQ(log_day(LogTime{} - 1us), -1);
  fmt::memory_buffer date;
  append_date(date, log_day(midnight));
  EXPECT_EQ(fmt::to_string(date), "2025-03-08");
}

}  // namespace
}  // namespace quillfend::runtime
