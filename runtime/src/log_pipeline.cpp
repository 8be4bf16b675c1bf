/*
 * Connects the facade to one process-wide pipeline: install_log_pipeline publishes it through an
 * atomic pointer that dispatch and target_enabled read on every event. A pipeline filters, formats
 * the line once, writes it to the console under a mutex and queues a copy for the file writer.
 */
#include "runtime/src/log_pipeline.hpp"

#include <atomic>
#include <cstdio>
#include <string>

#include "runtime/src/write_all.hpp"

namespace quillfend::runtime {
namespace {

// Null until a pipeline is installed; set once and never reset, so a pointer read here stays valid
// until exit.
std::atomic<const LogPipeline*> installed{nullptr};

}  // namespace

LogTime system_log_time() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

LogPipeline::LogPipeline(LogPipelineOptions options, std::unique_ptr<LogFileWriter> file)
    : options_(std::move(options)), file_(std::move(file)) {}

void LogPipeline::log(LogLevel level, std::string_view target, std::string_view message,
                      std::span<const LogField> fields) const {
  // Filtering first means a dropped event costs neither a clock read nor formatting.
  if (!options_.filter.enabled(level, target)) return;
  const LogTime time = options_.clock();
  fmt::memory_buffer line;
  append_log_line(line, time, level, message, fields);
  const std::string_view plain(line.data(), line.size());

  if (options_.colour) {
    fmt::memory_buffer coloured;
    colour_log_line(coloured, plain, level);
    write_console(std::string_view(coloured.data(), coloured.size()));
  } else {
    write_console(plain);
  }
  // The file gets the uncoloured line, with its day taken from the same time stamp, so a line near
  // midnight lands in the file of the date it shows.
  if (file_) file_->push(LogEntry{log_day(time), std::string(plain)});
}

void LogPipeline::write_console(std::string_view line) const {
  std::lock_guard lock(console_mutex_);
  const std::error_code error = write_all(options_.console_fd, line);
  // A closed standard output fails every line: say so once, and again after it has recovered.
  if (error && !console_failing_) {
    std::fputs(
        fmt::format("failed to write a log line to standard output: {}\n", error.message()).c_str(),
        stderr);
  }
  console_failing_ = static_cast<bool>(error);
}

bool install_log_pipeline(std::unique_ptr<LogPipeline> pipeline) {
  const LogPipeline* expected = nullptr;
  // On failure the pipeline is still owned here and is destroyed on return, with its file writer.
  if (!installed.compare_exchange_strong(expected, pipeline.get(), std::memory_order_acq_rel)) {
    return false;
  }
  log_detail::max_level.store(pipeline->filter().max_level(), std::memory_order_release);
  pipeline.release();  // lives for the rest of the process: other threads may log until exit
  return true;
}

const LogPipeline* installed_log_pipeline() {
  return installed.load(std::memory_order_acquire);
}

namespace log_detail {

void dispatch(LogLevel level, std::string_view target, std::string_view message,
              std::span<const LogField> fields) {
  if (const LogPipeline* pipeline = installed_log_pipeline()) {
    pipeline->log(level, target, message, fields);
  }
}

bool target_enabled(LogLevel level, std::string_view target) {
  const LogPipeline* pipeline = installed_log_pipeline();
  // True whenever the filter has no target directives, whatever the level; otherwise the full
  // filter decides.
  return pipeline != nullptr &&
         (pipeline->filter().by_level_only() || pipeline->filter().enabled(level, target));
}

}  // namespace log_detail
}  // namespace quillfend::runtime
