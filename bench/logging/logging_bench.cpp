// The cost on the thread that logs: one INFO line with the console (to /dev/null) and the file
// queue active, the same with the file queue full (the line is dropped from the file), and an
// event the filter drops.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "runtime/src/log_pipeline.hpp"
#include "runtime/src/logging.hpp"

namespace {

using namespace quillfend::runtime;

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("quillfend-logging-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  ~Scratch() {
    ::close(null_fd);
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
  int null_fd = -1;
};

Scratch& scratch() {
  static Scratch instance;
  return instance;
}

std::unique_ptr<LogPipeline> make_pipeline(bool start_writer) {
  auto writer = LogFileWriter::open(scratch().directory, log_day(system_log_time())).value();
  if (start_writer && writer->start()) std::abort();
  LogPipelineOptions options;
  options.filter = LogFilter::parse("info").value();
  options.colour = true;
  options.console_fd = scratch().null_fd;
  return std::make_unique<LogPipeline>(std::move(options), std::move(writer));
}

// The process-wide pipeline, as init_logging builds it but with the console on /dev/null.
bool installed() {
  static const bool done = install_log_pipeline(make_pipeline(true));
  return done;
}

// Through the facade, as the daemon logs, with the writer draining the queue into a real file.
void BM_InfoLineBothOutputs(benchmark::State& state) {
  if (!installed()) state.SkipWithError("pipeline not installed");
  for (auto _ : state) {
    log_info("quillfend", "JSON-RPC listening on {}", "127.0.0.1:8080");
  }
  // Untimed, once the loop is done: the next run starts with an empty queue.
  if (state.thread_index() == 0) flush_logs(std::chrono::seconds(10));
}

void BM_InfoLineFileQueueFull(benchmark::State& state) {
  const auto pipeline = make_pipeline(false);
  for (std::size_t i = 0; i < LogFileWriter::kQueueCapacity; ++i) {
    pipeline->log(LogLevel::Info, "quillfend", "filling", {});
  }
  for (auto _ : state) {
    pipeline->log(LogLevel::Info, "quillfend", "Published metadata on startup", {});
  }
}

void BM_FilteredOutDebugLine(benchmark::State& state) {
  if (!installed()) state.SkipWithError("pipeline not installed");
  for (auto _ : state) {
    log_debug("quillfend", "relay status {}", 42);
  }
}

BENCHMARK(BM_InfoLineBothOutputs)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_InfoLineFileQueueFull);
BENCHMARK(BM_FilteredOutDebugLine);

}  // namespace

BENCHMARK_MAIN();
