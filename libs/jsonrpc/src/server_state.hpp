#pragma once

// What every connection of one server shares: its settings, its method table, the count of
// live connections and the means to end them all when the server stops.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "quillfen/jsonrpc/methods.hpp"
#include "quillfen/jsonrpc/server.hpp"

namespace quillfen::jsonrpc::detail {

class Server;

// The acceptor and its own context, so that no connection's work delays accepting others. The
// context's thread shares them until it returns, and the server joins that thread when it ends.
struct AcceptContext {
  boost::asio::io_context io{1};
  boost::asio::ip::tcp::acceptor acceptor{io};
};

using StopSignal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// One accepted connection's place in the server: what lets stop() end it from any thread. The
// connection's own coroutine owns its socket; stop() never touches it, but posts the end to the
// connection's executor, where the owner's hook closes the socket between two of its handlers.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(std::shared_ptr<Server> server, boost::asio::any_io_executor executor,
             std::uint64_t id)
      : server_(std::move(server)), executor_(std::move(executor)), id_(id) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] Server& server() const { return *server_; }
  // True once the server asked this connection to end; read on the connection's executor.
  [[nodiscard]] bool closing() const { return closing_; }

  // From any thread: ends the connection on its own executor.
  void close();
  // Set and cleared by the socket's owner, on the connection's executor: what ending it means
  // (closing the socket, which fails whatever waits on it).
  void on_close(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  std::shared_ptr<Server> server_;
  boost::asio::any_io_executor executor_;
  std::uint64_t id_;
  bool closing_ = false;
  std::function<void()> hook_;
};

// Keeps the owner's close hook set for as long as the owner lives.
class CloseHook {
 public:
  CloseHook(Connection& connection, std::function<void()> hook) : connection_(&connection) {
    connection.on_close(std::move(hook));
  }
  CloseHook(const CloseHook&) = delete;
  CloseHook& operator=(const CloseHook&) = delete;
  ~CloseHook() {
    if (connection_ != nullptr) connection_->on_close(nullptr);
  }
  // The socket has a new owner, which sets a hook of its own.
  void release() { connection_ = nullptr; }

 private:
  Connection* connection_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(std::vector<boost::asio::any_io_executor> executors,
         std::shared_ptr<AcceptContext> accept_context, Methods methods, ServerConfig config)
      : executors_(std::move(executors)),
        accept_context_(std::move(accept_context)),
        acceptor_(accept_context_->acceptor),
        local_endpoint_(bound_endpoint(acceptor_)),
        methods_(std::move(methods)),
        config_(config) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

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
  std::thread accept_thread_;
  boost::asio::ip::tcp::acceptor& acceptor_;  // the context's
  const boost::asio::ip::tcp::endpoint local_endpoint_;
  const Methods methods_;
  const ServerConfig config_;
  std::atomic<std::size_t> refusing_{0};

  mutable std::mutex mutex_;
  bool stopping_ = false;
  bool accept_ended_ = false;  // the accept loop has handed its last work to a connection
  std::condition_variable accept_ended_signal_;
  bool accepting_ = true;
  bool stopped_ = false;
  std::uint64_t next_id_ = 0;
  std::unordered_map<std::uint64_t, std::weak_ptr<Connection>> connections_;
  std::vector<std::shared_ptr<StopSignal>> waiters_;
};

}  // namespace quillfen::jsonrpc::detail
