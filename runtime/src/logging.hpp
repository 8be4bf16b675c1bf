#pragma once

// Process-wide logging set-up. The async main calls, in this order:
//
//   if (auto done = init_logging(settings.config.logs_dir, std::nullopt); !done) {
//     ... box done.error() and take the fatal path (exit status 1)
//   }
//   log_info("quillfend", "Starting quillfend");          // log_facade.hpp
//   ...
//   flush_logs();                                          // before any exit
//
// From then on every event goes to standard output (coloured unless NO_COLOR is non-empty) and
// to the daily file "quillfen-runtime.log.YYYY-MM-DD" (UTC) in logs_dir, filtered by the
// directives in QUILLFEND_LOG (or the default directive, or "info").
//
// The file is written by one background thread from a queue of at most 128,000 lines; a line
// that finds the queue full is dropped from the file only. flush_logs() gives that thread a
// bounded moment to write what is queued; init_logging() also registers it with std::atexit,
// so a process that ends through exit() or a return from main keeps its last lines even when
// no one calls it.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "quillkit/debugrender/node.hpp"
#include "runtime/src/log_facade.hpp"

namespace quillfend::runtime {

// Why the logging pipeline could not be set up, inside LoggingError::Init.
class LogSetupError {
 public:
  // A pipeline is installed already: init_logging runs once per process.
  struct AlreadyInstalled {};
  // The current day's log file cannot be created or opened for appending.
  struct OpenLogFile {
    std::filesystem::path path;
    std::error_code source;
  };
  // The background thread that writes the file cannot be started.
  struct StartWriter {
    std::error_code source;
  };
  using Variant = std::variant<AlreadyInstalled, OpenLogFile, StartWriter>;

  [[nodiscard]] static LogSetupError already_installed() {
    return LogSetupError(AlreadyInstalled{});
  }
  [[nodiscard]] static LogSetupError open_log_file(std::filesystem::path path,
                                                   std::error_code source) {
    return LogSetupError(OpenLogFile{std::move(path), source});
  }
  [[nodiscard]] static LogSetupError start_writer(std::error_code source) {
    return LogSetupError(StartWriter{source});
  }

  [[nodiscard]] const Variant& variant() const { return variant_; }
  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

 private:
  explicit LogSetupError(Variant variant) : variant_(std::move(variant)) {}

  Variant variant_;
};

class LoggingError {
 public:
  struct Init {
    LogSetupError source;
  };
  struct CreateLogsDir {
    std::string path;  // as passed in
    std::error_code source;
  };

  [[nodiscard]] static LoggingError init(LogSetupError source) {
    return LoggingError(Init{std::move(source)});
  }
  [[nodiscard]] static LoggingError create_logs_dir(std::string path, std::error_code source) {
    return LoggingError(CreateLogsDir{std::move(path), source});
  }

  [[nodiscard]] const std::variant<Init, CreateLogsDir>& variant() const { return variant_; }
  // "failed to initialize logging subscriber: {inner}" or
  // "failed to create logs directory at {path}: {I/O error}".
  [[nodiscard]] std::string message() const;
  // Init(<inner>) or CreateLogsDir { path: "...", source: Os { ... } }.
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

 private:
  explicit LoggingError(std::variant<Init, CreateLogsDir> variant) : variant_(std::move(variant)) {}

  std::variant<Init, CreateLogsDir> variant_;
};

// Accepts any existing entry at path (also one that is not a directory); otherwise creates the
// directory with every missing parent.
[[nodiscard]] std::expected<void, LoggingError> ensure_logs_dir(std::string_view path);

// Sets up and installs the pipeline; once per process (a second call fails with Init).
// default_directive replaces "info" when QUILLFEND_LOG gives no valid filter; the daemon passes
// none. A day's file that cannot be opened fails with Init { OpenLogFile }.
[[nodiscard]] std::expected<void, LoggingError> init_logging(
    std::string_view logs_dir, std::optional<std::string_view> default_directive = std::nullopt);

// Waits until every line queued before the call is in the file, or until timeout has passed.
// Returns whether the queue was drained; true at once when logging was never set up.
bool flush_logs(std::chrono::milliseconds timeout = std::chrono::seconds(1));

}  // namespace quillfend::runtime
