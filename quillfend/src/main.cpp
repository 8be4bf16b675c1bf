#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "quillfend/src/async_main.hpp"
#include "quillfend/src/async_runtime.hpp"
#include "quillkit/debugrender/node.hpp"
#include "quillkit/debugrender/os_error.hpp"
#include "runtime/src/heap.hpp"

namespace {

// Unrecoverable failures bypass the fatal error message and end with this status.
constexpr int kUnrecoverable = 101;

}  // namespace

int main(int argc, char** argv) {
  // A reader that went away must cost the daemon a write error, not its life: the fatal message
  // to a closed pipe still ends with its exit status, and a vanished peer ends one connection.
  std::signal(SIGPIPE, SIG_IGN);
  // Before the first relay message: the thresholds decide where every large block lives.
  quillfend::runtime::set_heap_thresholds();
  std::vector<std::string> arguments(argv, argv + argc);
  auto runtime = quillfend::AsyncRuntime::build();
  if (!runtime) {
    const auto cause =
        quillkit::debugrender::render(quillkit::debugrender::os_error(runtime.error()));
    std::fprintf(stderr, "Failed building the Runtime: %s\n", cause.c_str());
    return kUnrecoverable;
  }
  try {
    quillfend::Executors executors{.workers = (*runtime)->executor(),
                                   .connections = (*runtime)->connection_executors()};
    (*runtime)->block_on(quillfend::async_main(std::move(arguments), std::move(executors)));
  } catch (const std::exception& error) {
    // Errors travel as values; reaching this is a defect, reported like any unrecoverable one.
    std::fprintf(stderr, "The async main failed: %s\n", error.what());
    return kUnrecoverable;
  } catch (...) {
    std::fprintf(stderr, "The async main failed\n");
    return kUnrecoverable;
  }
  runtime->reset();
  return 0;
}
