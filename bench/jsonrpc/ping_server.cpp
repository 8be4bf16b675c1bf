// jsonrpc_ping_server PORT [THREADS]: serves "system.ping" on 127.0.0.1:PORT until SIGINT or
// SIGTERM, and prints its idle resident set once it listens.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ping_methods.hpp"
#include "quillfen/jsonrpc/server.hpp"

int main(int argc, char** argv) {
  namespace asio = boost::asio;
  using namespace quillfen::jsonrpc;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::stoul(argv[1]));
  const unsigned threads = argc > 2 ? std::stoul(argv[2]) : std::thread::hardware_concurrency();

  // One io_context per thread, as a server that wants to scale across cores runs it.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::any_io_executor> executors;
  for (unsigned i = 0; i < threads; ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
    executors.push_back(contexts.back()->get_executor());
  }
  asio::io_context& io = *contexts.front();
  auto listener = Listener::bind(executors, {asio::ip::make_address("127.0.0.1"), port});
  if (!listener) {
    std::fprintf(stderr, "bind: %s\n", listener.error().message().c_str());
    return 1;
  }
  ServerHandle server = start(std::move(*listener), bench::ping_methods());
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { server.stop(); });

  std::printf("listening on 127.0.0.1:%u with %u threads, idle RSS %.1f MB\n", port, threads,
              static_cast<double>(bench::resident_bytes()) / 1e6);
  std::fflush(stdout);
  std::vector<std::thread> pool;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
  for (unsigned i = 1; i < threads; ++i) {
    keep.push_back(asio::make_work_guard(*contexts[i]));
    pool.emplace_back([&context = *contexts[i]] { context.run(); });
  }
  io.run();
  keep.clear();
  for (auto& thread : pool)
    thread.join();
}
