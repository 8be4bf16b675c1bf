#pragma once

// Start-up from the command line to the daemon's end, and the one exit of every start-up error:
// "Fatal error: " with the error's rendering on standard error, then exit status 1.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quillfend/src/cli.hpp"
#include "quillfend/src/lib.hpp"
#include "quillfend/src/settings.hpp"
#include "runtime/src/boxed_error.hpp"
#include "runtime/src/startup_error.hpp"

namespace quillfend {

struct StartupConfig {
  Args args;
  Settings settings;
};

// Parses the command line `argv` and loads the settings file that it names.
[[nodiscard]] std::expected<StartupConfig, runtime::RuntimeError> load_startup_config(
    std::span<const std::string> argv);

// Runs start-up and then the daemon until it stops. Returns only when that went through; every
// error on the way ends the process through the fatal path instead. `executors` is where the
// daemon's own tasks and its server's connections run.
[[nodiscard]] boost::asio::awaitable<void> async_main(std::vector<std::string> argv,
                                                      Executors executors);

// Writes "Fatal error: ", the error's structured rendering and a line break to standard error and
// ends the process with exit status 1: the log file gets what is queued for it within a bounded
// wait and standard output is flushed; nothing else is stopped or waited for.
[[noreturn]] void exit_fatal(const runtime::BoxedError& error);

}  // namespace quillfend
