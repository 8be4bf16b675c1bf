#pragma once

// What every connection of one server shares: its settings, its method table, the count of
// live connections and the means to end them all when the server stops.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quillfen/jsonrpc/methods.hpp"
#include "quillfen/jsonrpc/server.hpp"

namespace quillfen::jsonrpc::detail {

class Server;

// The acceptor's own context. Its thread is detached and holds the context for as long as it
// runs, so that the server may end on any thread, that one included, without joining it.
struct AcceptContext {
  boost::asio::io_context io{1};
};

using StopSignal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// One accepted connection's place in the server: what lets stop() and the watchdog end it
// from any thread, and its deadline. A connection's coroutines run without a strand where they
// can, so everything here is safe to touch from any thread.
class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(std::shared_ptr<Server> server, int socket, std::uint64_t id)
      : server_(std::move(server)), socket_(socket), id_(id) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] Server& server() const { return *server_; }
  // True once the server or the watchdog asked this connection to end.
  [[nodiscard]] bool closing() const { return closing_.load(std::memory_order_relaxed); }

  // Shuts the socket down both ways: whatever waits on it wakes with an error, and the
  // coroutine that owns it ends. The descriptor itself is closed only by its owner.
  void close();
  // The owner calls this before it closes the socket, so that a late close() cannot reach a
  // descriptor number that the system has given to someone else.
  void forget_socket();

  // Time-outs are a deadline that the connection's watchdog compares against now and then,
  // which costs nothing per read or write.
  void expires_after(Clock::duration timeout) {
    deadline_.store((Clock::now() + timeout).time_since_epoch().count(), std::memory_order_relaxed);
  }
  void expires_never() { deadline_.store(never, std::memory_order_relaxed); }
  [[nodiscard]] bool expired() const {
    return Clock::now().time_since_epoch().count() >= deadline_.load(std::memory_order_relaxed);
  }

 private:
  static constexpr Clock::rep never = std::numeric_limits<Clock::rep>::max();

  std::shared_ptr<Server> server_;
  std::mutex mutex_;
  int socket_;
  std::uint64_t id_;
  std::atomic<bool> closing_ = false;
  std::atomic<Clock::rep> deadline_ = never;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(std::vector<boost::asio::any_io_executor> executors,
         std::shared_ptr<AcceptContext> accept_context, boost::asio::ip::tcp::acceptor acceptor,
         Methods methods, ServerConfig config)
      : executors_(std::move(executors)),
        accept_context_(std::move(accept_context)),
        acceptor_(std::move(acceptor)),
        local_endpoint_(bound_endpoint(acceptor_)),
        methods_(std::move(methods)),
        config_(config) {}

  [[nodiscard]] const Methods& methods() const { return methods_; }
  [[nodiscard]] const ServerConfig& config() const { return config_; }
  // Read once at construction: the acceptor itself belongs to its own thread.
  [[nodiscard]] const boost::asio::ip::tcp::endpoint& local_endpoint() const {
    return local_endpoint_;
  }

  void start();
  void stop();
  [[nodiscard]] bool is_stopped() const;
  // Signalled once, when the server has stopped.
  void when_stopped(std::shared_ptr<StopSignal> signal);

  // Called from the connection's destructor.
  void forget(std::uint64_t id);

 private:
  boost::asio::awaitable<void> accept_loop();
  void admit(boost::asio::ip::tcp::socket socket);
  boost::asio::awaitable<void> watch(std::weak_ptr<Connection> connection);
  void finish_if_done(std::unique_lock<std::mutex> lock);
  static boost::asio::ip::tcp::endpoint bound_endpoint(
      const boost::asio::ip::tcp::acceptor& acceptor) {
    boost::system::error_code ignored;
    return acceptor.local_endpoint(ignored);
  }

  // Only the accept loop asks, on the acceptor's thread.
  const boost::asio::any_io_executor& next_executor() {
    return executors_[next_executor_++ % executors_.size()];
  }

  // Where connections run, taken in turn.
  const std::vector<boost::asio::any_io_executor> executors_;
  std::size_t next_executor_ = 0;
  const std::shared_ptr<AcceptContext> accept_context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  const boost::asio::ip::tcp::endpoint local_endpoint_;
  const Methods methods_;
  const ServerConfig config_;
  std::atomic<std::size_t> refusing_{0};

  mutable std::mutex mutex_;
  bool stopping_ = false;
  bool accepting_ = true;
  bool stopped_ = false;
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<StopSignal>> waiters_;
};

}  // namespace quillfen::jsonrpc::detail
