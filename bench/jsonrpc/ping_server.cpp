// jsonrpc_ping_server PORT [THREADS]: serves "system.ping" on 127.0.0.1:PORT until SIGINT or
// SIGTERM, and prints its idle resident set once it listens.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <string>
#include <thread>

#include "ping_methods.hpp"
#include "quillkit/jsonrpc/server.hpp"
#include "support/io_threads.hpp"

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  using namespace quillkit::jsonrpc;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoul(argv[1]));
  const unsigned threads = argc > 2 ? std::stoul(argv[2]) : std::thread::hardware_concurrency();

  // One io_context per thread, as a server that wants to scale across cores runs it.
  quillkit::test_support::SerialContexts contexts(static_cast<int>(threads));
  auto listener = Listener::bind(contexts.executors(), {asio::ip::make_address("127.0.0.1"), port});
  if (!listener) {
    std::fprintf(stderr, "bind: %s\n", listener.error().message().c_str());
    return 1;
  }
  ServerHandle server = start(std::move(*listener), bench::ping_methods());
  asio::io_context main(1);
  asio::signal_set signals(main, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) {
    server.stop();
    asio::co_spawn(main, server.stopped(), asio::detached);
  });

  std::printf("listening on 127.0.0.1:%u with %u threads, idle RSS %.1f MB\n", port, threads,
              static_cast<double>(bench::resident_bytes()) / 1e6);
  std::fflush(stdout);
  main.run();
}
