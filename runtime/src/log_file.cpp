#include "runtime/src/log_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "runtime/src/log_line.hpp"
#include "runtime/src/write_all.hpp"

namespace quillfend::runtime {
namespace {

// Larger batches only delay the lines behind them; smaller ones cost more system calls.
constexpr std::size_t kBatchBytes = 64 * 1024;

void report(std::string_view text) {
  std::fputs(fmt::format("{}\n", text).c_str(), stderr);
}

}  // namespace

std::filesystem::path DailyLogFile::path_for(std::int64_t day) const {
  fmt::memory_buffer name;
  name.append(kLogFilePrefix);
  name.push_back('.');
  append_date(name, day);
  return directory_ / std::string_view(name.data(), name.size());
}

std::error_code DailyLogFile::open(std::int64_t day) {
  const int fd = ::open(path_for(day).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return {errno, std::system_category()};
  fd_.reset(fd);
  day_ = day;
  return {};
}

std::error_code DailyLogFile::append(std::string_view bytes) const {
  if (!fd_.valid()) return std::make_error_code(std::errc::bad_file_descriptor);
  return write_all(fd_.get(), bytes);
}

std::expected<std::unique_ptr<LogFileWriter>, LogSetupError> LogFileWriter::open(
    std::filesystem::path directory, std::int64_t day, std::size_t capacity) {
  auto file = std::make_unique<DailyLogFile>(std::move(directory));
  if (const auto error = file->open(day)) {
    return std::unexpected(LogSetupError::open_log_file(file->path_for(day), error));
  }
  return std::unique_ptr<LogFileWriter>(new LogFileWriter(std::move(file), capacity));
}

LogFileWriter::LogFileWriter(std::unique_ptr<DailyLogFile> file, std::size_t capacity)
    : file_(std::move(file)), queue_(capacity) {}

LogFileWriter::~LogFileWriter() {
  stopping_.store(true);
  wake_epoch_.fetch_add(1);
  wake_epoch_.notify_one();
  if (thread_.joinable()) thread_.join();
}

std::error_code LogFileWriter::start() {
  if (thread_.joinable()) return {};
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& error) {
    return error.code();
  }
  return {};
}

bool LogFileWriter::push(LogEntry entry) {
  if (!queue_.try_push(entry)) return false;
  // Pairs with the fence in sleep_until_pushed(): either the writer sees this entry before it
  // sleeps, or this thread sees it sleeping and wakes it.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (sleeping_.load(std::memory_order_relaxed)) {
    wake_epoch_.fetch_add(1, std::memory_order_release);
    wake_epoch_.notify_one();
  }
  return true;
}

bool LogFileWriter::flush(std::chrono::milliseconds timeout) {
  const std::size_t target = queue_.pushed();
  std::unique_lock lock(flush_mutex_);
  return flushed_.wait_for(lock, timeout, [&] { return written_.load() >= target; });
}

void LogFileWriter::run() {
  std::string batch;
  batch.reserve(kBatchBytes);
  std::int64_t batch_day = file_->day().value_or(0);
  while (true) {
    // A full batch is written and counted before more is taken, so that a steady stream of
    // lines cannot hold a flush back.
    std::size_t taken = 0;
    while (batch.size() < kBatchBytes) {
      auto entry = queue_.try_pop();
      if (!entry) break;
      ++taken;
      if (entry->day != batch_day) {
        write_batch(batch, batch_day);
        batch_day = entry->day;
      }
      batch += entry->line;
    }
    if (taken > 0) {
      write_batch(batch, batch_day);
      written_.store(queue_.popped());
      // Passing through the lock keeps a flusher from missing this between its check and its
      // wait.
      { std::lock_guard lock(flush_mutex_); }
      flushed_.notify_all();
      continue;
    }
    if (stopping_.load()) return;
    sleep_until_pushed();
  }
}

void LogFileWriter::sleep_until_pushed() {
  const std::uint32_t epoch = wake_epoch_.load(std::memory_order_acquire);
  sleeping_.store(true, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!queue_.has_entry() && !stopping_.load()) wake_epoch_.wait(epoch, std::memory_order_acquire);
  sleeping_.store(false, std::memory_order_relaxed);
}

void LogFileWriter::write_batch(std::string& batch, std::int64_t day) {
  if (batch.empty()) return;
  if (file_->day() != day) {
    if (const auto error = file_->open(day)) {
      // The lines of a day whose file cannot be opened are lost; each batch tries again, so
      // the file output comes back once the directory is usable.
      if (failed_open_day_ != day) {
        report(fmt::format("failed to open log file {}: {}", file_->path_for(day).string(),
                           error.message()));
        failed_open_day_ = day;
      }
      batch.clear();
      return;
    }
  }
  const auto error = file_->append(batch);
  if (error && !write_failing_) {
    report(fmt::format("failed to write to log file {}: {}", file_->path_for(day).string(),
                       error.message()));
  }
  write_failing_ = static_cast<bool>(error);
  batch.clear();
}

}  // namespace quillfend::runtime
