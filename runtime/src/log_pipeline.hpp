#pragma once

// The assembled pipeline: the filter, then the console (written by the thread that logs) and
// the file (handed to the background writer). Read-only once built, so any thread may log
// through it. One pipeline is installed for the process; tests build their own.

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

#include "runtime/src/log_facade.hpp"
#include "runtime/src/log_file.hpp"
#include "runtime/src/log_filter.hpp"
#include "runtime/src/log_line.hpp"

namespace quillfend::runtime {

// The UTC time of the event being logged; tests replace it to cross midnight at will.
using LogClock = std::function<LogTime()>;
[[nodiscard]] LogTime system_log_time();

struct LogPipelineOptions {
  LogFilter filter;
  bool colour = true;
  int console_fd = 1;  // standard output
  LogClock clock = system_log_time;
};

class LogPipeline {
 public:
  // file may be null: console only.
  LogPipeline(LogPipelineOptions options, std::unique_ptr<LogFileWriter> file);

  [[nodiscard]] const LogFilter& filter() const { return options_.filter; }
  [[nodiscard]] LogFileWriter* file() const { return file_.get(); }

  // Filters, then writes the line to the console and queues it for the file.
  void log(LogLevel level, std::string_view target, std::string_view message,
           std::span<const LogField> fields) const;

 private:
  void write_console(std::string_view line) const;

  LogPipelineOptions options_;
  std::unique_ptr<LogFileWriter> file_;
  mutable std::mutex console_mutex_;      // whole lines, never interleaved
  mutable bool console_failing_ = false;  // guarded by console_mutex_
};

// Makes pipeline the destination of the facade for the rest of the process (it is never
// destroyed). False when one is installed already.
[[nodiscard]] bool install_log_pipeline(std::unique_ptr<LogPipeline> pipeline);
[[nodiscard]] const LogPipeline* installed_log_pipeline();

}  // namespace quillfend::runtime
