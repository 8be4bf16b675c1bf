#pragma once

// The file output: one file a day ("quillfen-runtime.log.YYYY-MM-DD", UTC) in the logs
// directory, appended to, written by one background thread from a bounded queue. The thread
// that logs only hands its line over and never waits; a full queue drops the line.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "quillkit/posix/fd.hpp"
#include "runtime/src/log_queue.hpp"
#include "runtime/src/logging.hpp"

namespace quillfend::runtime {

inline constexpr std::string_view kLogFilePrefix = "quillfen-runtime.log";

// The file of the day the last line belonged to; opening the next day's file closes it.
class DailyLogFile {
 public:
  explicit DailyLogFile(std::filesystem::path directory) : directory_(std::move(directory)) {}

  [[nodiscard]] std::filesystem::path path_for(std::int64_t day) const;
  // Creates the day's file if missing and opens it for appending.
  [[nodiscard]] std::error_code open(std::int64_t day);
  [[nodiscard]] std::optional<std::int64_t> day() const { return day_; }
  [[nodiscard]] std::error_code append(std::string_view bytes) const;

 private:
  std::filesystem::path directory_;
  std::optional<std::int64_t> day_;
  quillkit::posix::Fd fd_;
};

class LogFileWriter {
 public:
  static constexpr std::size_t kQueueCapacity = 128'000;

  // Opens the file of day right away, so that a directory where it cannot be opened fails
  // start-up rather than losing every line. The thread starts with start().
  [[nodiscard]] static std::expected<std::unique_ptr<LogFileWriter>, LogSetupError> open(
      std::filesystem::path directory, std::int64_t day, std::size_t capacity = kQueueCapacity);

  // Drains what is queued, then stops and joins the thread.
  ~LogFileWriter();
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Starts the background thread (once); the error when the system refuses a thread.
  [[nodiscard]] std::error_code start();

  // Any thread, never waits. False when the queue is full and the line was dropped.
  bool push(LogEntry entry);

  // Waits until every line pushed before the call is written, at most timeout.
  bool flush(std::chrono::milliseconds timeout);

 private:
  LogFileWriter(std::unique_ptr<DailyLogFile> file, std::size_t capacity);

  void run();
  void sleep_until_pushed();
  void write_batch(std::string& batch, std::int64_t day);

  std::unique_ptr<DailyLogFile> file_;
  LogQueue queue_;

  // The writer announces that it sleeps; a producer that sees it bumps the epoch and wakes it.
  std::atomic<bool> sleeping_{false};
  std::atomic<std::uint32_t> wake_epoch_{0};
  std::atomic<bool> stopping_{false};

  std::atomic<std::size_t> written_{0};
  std::mutex flush_mutex_;
  std::condition_variable flushed_;

  // What went wrong last, so that a lasting fault is reported once, not per line.
  std::optional<std::int64_t> failed_open_day_;
  bool write_failing_ = false;

  std::thread thread_;
};

}  // namespace quillfend::runtime
