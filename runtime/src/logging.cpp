/*
 * Builds and installs the process's logging pipeline and renders its set-up errors. init_logging
 * makes sure the logs directory exists, opens the current UTC day's file and starts its writer
 * thread, builds the filter and colour choice from the environment, installs the pipeline, and
 * then routes the Nostr client library's records into it. Every failure after the directory step
 * is a LogSetupError wrapped in LoggingError::Init, and both types become a sentence or a debug
 * node by visiting their variant.
 */
#include "runtime/src/logging.hpp"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "quillkit/debugrender/os_error.hpp"
#include "quillkit/nostrclient/log.hpp"
#include "runtime/src/log_pipeline.hpp"

namespace quillfend::runtime {
namespace {

namespace render = quillkit::debugrender;

// Merges the lambdas passed to std::visit into one overload set, one lambda per variant
// alternative.
template <typename... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

void report(std::string_view line) {
  std::fputs(fmt::format("{}\n", line).c_str(), stderr);
}

// The Nostr client library reports through a sink of its own; its records become events of
// this pipeline under the library's targets, filtered like every other event.
namespace nostr_log = quillkit::nostrclient::log;

// Trace and any value outside the enum both map to Trace, the most verbose level.
LogLevel level_of(nostr_log::Level level) {
  switch (level) {
    case nostr_log::Level::Error:
      return LogLevel::Error;
    case nostr_log::Level::Warn:
      return LogLevel::Warn;
    case nostr_log::Level::Info:
      return LogLevel::Info;
    case nostr_log::Level::Debug:
      return LogLevel::Debug;
    case nostr_log::Level::Trace:
      break;
  }
  return LogLevel::Trace;
}

// Captureless lambdas keep the sink a compile-time constant, so the address handed to set_sink
// stays valid for the whole process.
constexpr nostr_log::Sink kNostrSink{
    .enabled = [](nostr_log::Level level,
                  std::string_view target) { return log_enabled(level_of(level), target); },
    .write = [](nostr_log::Level level, std::string_view target,
                std::string_view message) { log_event(level_of(level), target, message); },
};

}  // namespace

std::string LogSetupError::message() const {
  return std::visit(Overloaded{
                        [](const AlreadyInstalled&) {
                          return std::string("a logging pipeline is installed already");
                        },
                        [](const OpenLogFile& e) {
                          return fmt::format("failed to open log file {}: {}", e.path.string(),
                                             e.source.message());
                        },
                        [](const StartWriter& e) {
                          return fmt::format("failed to start the log file writer: {}",
                                             e.source.message());
                        },
                    },
                    variant_);
}

render::Node LogSetupError::debug_node() const {
  return std::visit(
      Overloaded{
          [](const AlreadyInstalled&) { return render::Node::unit("AlreadyInstalled"); },
          [](const OpenLogFile& e) {
            return render::Node::record("OpenLogFile",
                                        {{"path", render::Node::quoted(e.path.string())},
                                         {"source", render::os_error(e.source)}});
          },
          [](const StartWriter& e) {
            return render::Node::tuple("StartWriter", {render::os_error(e.source)});
          },
      },
      variant_);
}

std::string LoggingError::message() const {
  return std::visit(Overloaded{
                        [](const Init& e) {
                          return fmt::format("failed to initialize logging subscriber: {}",
                                             e.source.message());
                        },
                        [](const CreateLogsDir& e) {
                          return fmt::format("failed to create logs directory at {}: {}", e.path,
                                             e.source.message());
                        },
                    },
                    variant_);
}

render::Node LoggingError::debug_node() const {
  return std::visit(
      Overloaded{
          [](const Init& e) { return render::Node::tuple("Init", {e.source.debug_node()}); },
          [](const CreateLogsDir& e) {
            return render::Node::record("CreateLogsDir", {{"path", render::Node::quoted(e.path)},
                                                          {"source", render::os_error(e.source)}});
          },
      },
      variant_);
}

std::expected<void, LoggingError> ensure_logs_dir(std::string_view path) {
  std::error_code error;
  // status() with an error code does not throw; when it fails the entry counts as missing and
  // creation is tried, whose error is the one reported.
  if (std::filesystem::exists(std::filesystem::status(path, error))) return {};
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(LoggingError::create_logs_dir(std::string(path), error));
  return {};
}

std::expected<void, LoggingError> init_logging(std::string_view logs_dir,
                                               std::optional<std::string_view> default_directive) {
  if (auto made = ensure_logs_dir(logs_dir); !made) return made;
  // Checked before the writer thread starts; the install below still settles a race.
  if (installed_log_pipeline() != nullptr) {
    return std::unexpected(LoggingError::init(LogSetupError::already_installed()));
  }

  // The first file's day comes from the system clock, not from the pipeline's clock option.
  auto file = LogFileWriter::open(logs_dir, log_day(system_log_time()));
  if (!file) return std::unexpected(LoggingError::init(std::move(file.error())));
  if (const auto error = (*file)->start()) {
    return std::unexpected(LoggingError::init(LogSetupError::start_writer(error)));
  }

  LogPipelineOptions options;
  options.colour = console_colour_from_environment(std::getenv("NO_COLOR"));
  auto filter = filter_from_environment(std::getenv(kLogFilterVariable), default_directive);
  // Diagnostics go straight to standard error because no pipeline is installed yet to carry them.
  for (const auto& line : filter.diagnostics)
    report(line);
  options.filter = std::move(filter.filter);

  // When the install loses a race, the pipeline and its started writer are destroyed inside
  // install_log_pipeline and the call fails with AlreadyInstalled.
  if (!install_log_pipeline(std::make_unique<LogPipeline>(std::move(options), std::move(*file)))) {
    return std::unexpected(LoggingError::init(LogSetupError::already_installed()));
  }
  // Set only after the install, so the library's first records already find a pipeline to dispatch
  // to.
  nostr_log::set_sink(&kNostrSink);
  // A reader that closes standard output must cost the console its lines, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Lines still queued when the process ends would be lost: exit() and a return from main
  // give the writer its bounded moment even where no one calls flush_logs().
  std::atexit([] { flush_logs(); });
  return {};
}

bool flush_logs(std::chrono::milliseconds timeout) {
  const LogPipeline* pipeline = installed_log_pipeline();
  // Nothing queued to wait for: true when no pipeline is installed or it writes only to the
  // console.
  if (pipeline == nullptr || pipeline->file() == nullptr) return true;
  return pipeline->file()->flush(timeout);
}

}  // namespace quillfend::runtime
