#include "quillfend/src/async_main.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "quillfend/src/drain.hpp"
#include "quillfend/src/lib.hpp"
#include "quillkit/debugrender/node.hpp"
#include "runtime/src/log_facade.hpp"
#include "runtime/src/logging.hpp"

namespace quillfend {

namespace {

// The message goes out in as few writes as the system allows, so that log lines that worker
// threads write at the same moment do not land inside it.
void write_all_to_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to report to
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string fatal_message(const runtime::BoxedError& error) {
  std::string message = "Fatal error: ";
  message += quillkit::debugrender::render(error.debug_node());
  message += '\n';
  return message;
}

}  // namespace

std::expected<StartupConfig, runtime::RuntimeError> load_startup_config(
    std::span<const std::string> argv) {
  auto args = parse_args(argv);
  if (!args) return std::unexpected(runtime::RuntimeError(runtime::CliError(args.error())));
  auto settings = load_settings(args->config.native());
  if (!settings) {
    return std::unexpected(runtime::RuntimeError(
        runtime::ConfigError(std::move(args->config), std::move(settings.error()))));
  }
  return StartupConfig{std::move(*args), std::move(*settings)};
}

boost::asio::awaitable<void> async_main(std::vector<std::string> argv, Executors executors) {
  auto startup = load_startup_config(argv);
  if (!startup) exit_fatal(runtime::BoxedError(std::move(startup.error())));

  if (auto logging = runtime::init_logging(startup->settings.config.logs_dir); !logging) {
    exit_fatal(runtime::BoxedError(std::move(logging.error())));
  }
  runtime::log_info("quillfend", "Starting quillfend");

  auto ran = co_await run(startup->args, startup->settings, std::move(executors));
  if (!ran) exit_fatal(ran.error());
  // Stopped by a signal: before the runtime's drop cancels every task, the connections answer
  // what they had begun, within a bound.
  if (ran->has_value()) (void)co_await drain(std::move(**ran), drain_bound);
  runtime::flush_logs();
}

void exit_fatal(const runtime::BoxedError& error) {
  write_all_to_stderr(fatal_message(error));
  // The lines logged before the failure tell what led to it: the file gets them too, within
  // the same bounded wait as a normal stop.
  runtime::flush_logs();
  std::fflush(stdout);
  // _Exit, not exit: worker threads may still be running tasks, and static destructors or atexit
  // handlers racing with them would turn a clean error exit into a crash.
  std::_Exit(1);
}

}  // namespace quillfend
