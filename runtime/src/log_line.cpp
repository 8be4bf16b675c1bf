/*
 * Formats each event as the single text line shared by console and file: a UTC time stamp from
 * microseconds since the epoch, a five-character level, the escaped message, then name=value
 * fields and a line end. The floored day number behind the stamp also names the daily file through
 * log_day. colour_log_line relies on the stamp and level sitting at fixed offsets, so it must only
 * be given lines from append_log_line.
 */
#include "runtime/src/log_line.hpp"

#include <array>

namespace quillfend::runtime {
namespace {

constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

struct LevelStyle {
  std::string_view name;
  std::string_view colour;
};

// Every name is five characters wide (Warn and Info take a leading space), so the level always
// ends at the same offset; a value outside the enum gets question marks and no colour.
LevelStyle style(LogLevel level) {
  switch (level) {
    case LogLevel::Error:
      return {"ERROR", "\x1b[31m"};
    case LogLevel::Warn:
      return {" WARN", "\x1b[33m"};
    case LogLevel::Info:
      return {" INFO", "\x1b[32m"};
    case LogLevel::Debug:
      return {"DEBUG", "\x1b[34m"};
    case LogLevel::Trace:
      return {"TRACE", "\x1b[35m"};
  }
  return {"?????", ""};
}

void append(fmt::memory_buffer& out, std::string_view text) {
  out.append(text);
}

// Writes exactly width digits, the lowest ones of value, zero-padded: 7 at width 2 gives "07".
// Width must stay within the 8-character buffer.
void append_digits(fmt::memory_buffer& out, std::int64_t value, int width) {
  std::array<char, 8> digits{};
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  out.append(digits.data(), digits.data() + width);
}

// A log line is one line whatever an outside text holds (a relay's reason may carry anything):
// control characters are escaped, so they can neither forge a further line nor drive the
// terminal. Tab stays as it is.
void append_escaped(fmt::memory_buffer& out, std::string_view text) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes from 0x80 up pass unchanged, so multibyte UTF-8 stays readable; runs of ordinary bytes
    // are copied whole from plain up to the escaped byte.
    if ((c >= 0x20 && c != 0x7F) || c == '\t') continue;
    out.append(text.data() + plain, text.data() + i);
    switch (c) {
      case '\n':
        append(out, "\\n");
        break;
      case '\r':
        append(out, "\\r");
        break;
      default:
        fmt::format_to(std::back_inserter(out), "\\x{:02x}", c);
    }
    plain = i + 1;
  }
  out.append(text.data() + plain, text.data() + text.size());
}

// Empty values and any holding a space, control byte, DEL, quote or backslash are quoted, so an
// empty value still shows as "".
bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '"' || c == '\\') return true;
  }
  return false;
}

void append_field(fmt::memory_buffer& out, const LogField& field) {
  out.push_back(' ');
  append_escaped(out, field.name);
  out.push_back('=');
  if (!needs_quotes(field.value)) {
    append_escaped(out, field.value);
    return;
  }
  out.push_back('"');
  // At each quote or backslash the text before it is flushed, a backslash written, and plain set
  // to i so the byte itself opens the next run: say"hi becomes "say\"hi".
  std::size_t plain = 0;
  for (std::size_t i = 0; i < field.value.size(); ++i) {
    if (field.value[i] != '"' && field.value[i] != '\\') continue;
    append_escaped(out, field.value.substr(plain, i - plain));
    out.push_back('\\');
    plain = i;
  }
  append_escaped(out, field.value.substr(plain));
  out.push_back('"');
}

// Civil date of a day number (proleptic Gregorian), after H. Hinnant's days_from_civil inverse.
struct Date {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Works in 400-year eras of 146097 days, floored for negative days, with years counted from March;
// mp 10 and 11 are January and February of the next civil year, hence the added year when month <=
// 2.
Date civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2), month, day};
}

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

// Rounds toward negative infinity where C++ division truncates toward zero: floor_div(-1,
// kMicrosPerDay) is -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::int64_t log_day(LogTime time) {
  return floor_div(time.time_since_epoch().count(), kMicrosPerDay);
}

void append_date(fmt::memory_buffer& out, std::int64_t day) {
  const Date date = civil_from_days(day);
  append_digits(out, date.year, 4);
  out.push_back('-');
  append_digits(out, date.month, 2);
  out.push_back('-');
  append_digits(out, date.day, 2);
}

void append_log_line(fmt::memory_buffer& out, LogTime time, LogLevel level,
                     std::string_view message, std::span<const LogField> fields) {
  const std::int64_t micros = time.time_since_epoch().count();
  const std::int64_t day = floor_div(micros, kMicrosPerDay);
  // Because day is floored, of_day is never negative: micros -1 gives day -1 and of_day
  // 86399999999, written 1969-12-31T23:59:59.999999Z.
  const std::int64_t of_day = micros - day * kMicrosPerDay;
  const std::int64_t seconds = of_day / 1'000'000;

  append_date(out, day);
  out.push_back('T');
  append_digits(out, seconds / 3600, 2);
  out.push_back(':');
  append_digits(out, seconds / 60 % 60, 2);
  out.push_back(':');
  append_digits(out, seconds % 60, 2);
  out.push_back('.');
  append_digits(out, of_day % 1'000'000, 6);
  out.push_back('Z');
  out.push_back(' ');
  append(out, style(level).name);
  out.push_back(' ');

  append_escaped(out, message);
  for (const LogField& field : fields)
    append_field(out, field);
  out.push_back('\n');
}

void colour_log_line(fmt::memory_buffer& out, std::string_view line, LogLevel level) {
  // The time stamp and the level lie at fixed places in every line.
  constexpr std::size_t kTimeStampWidth = 27;
  constexpr std::size_t kLevelWidth = 5;
  constexpr std::size_t kLevelEnd = kTimeStampWidth + 1 + kLevelWidth;
  // Shorter than stamp, space and level (33 bytes), so not a line from append_log_line: copied
  // uncoloured.
  if (line.size() < kLevelEnd) {
    append(out, line);
    return;
  }
  append(out, kDim);
  append(out, line.substr(0, kTimeStampWidth));
  append(out, kReset);
  out.push_back(' ');
  append(out, style(level).colour);
  append(out, line.substr(kTimeStampWidth + 1, kLevelWidth));
  append(out, kReset);
  append(out, line.substr(kLevelEnd));
}

}  // namespace quillfend::runtime
