#pragma once

// What every connection of one server shares: its settings, its method table, the count of
// live connections and the means to end them all when the server stops.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quillfen/jsonrpc/methods.hpp"
#include "quillfen/jsonrpc/server.hpp"

namespace quillfen::jsonrpc::detail {

class Server;

using StopSignal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// One accepted connection's place in the server. The session sets `close` to whatever ends
// its current stream; it is only touched on the connection's strand.
class Connection {
 public:
  Connection(std::shared_ptr<Server> server, boost::asio::any_io_executor strand, std::uint64_t id)
      : server_(std::move(server)), strand_(std::move(strand)), id_(id) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  [[nodiscard]] Server& server() const { return *server_; }
  [[nodiscard]] const boost::asio::any_io_executor& strand() const { return strand_; }
  // True once the server asked this connection to end.
  [[nodiscard]] bool closing() const { return closing_; }

  void on_close(std::function<void()> close) { close_ = std::move(close); }
  void close() {
    closing_ = true;
    if (close_) std::exchange(close_, nullptr)();
  }

 private:
  std::shared_ptr<Server> server_;
  boost::asio::any_io_executor strand_;
  std::uint64_t id_;
  bool closing_ = false;
  std::function<void()> close_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  Server(boost::asio::any_io_executor executor, boost::asio::ip::tcp::acceptor acceptor,
         Methods methods, ServerConfig config)
      : executor_(std::move(executor)),
        acceptor_(std::move(acceptor)),
        local_endpoint_(bound_endpoint(acceptor_)),
        methods_(std::move(methods)),
        config_(config) {}

  [[nodiscard]] const Methods& methods() const { return methods_; }
  [[nodiscard]] const ServerConfig& config() const { return config_; }
  // Read once at construction: the acceptor itself belongs to its strand.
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

  // Each connection gets a strand of its own on this; the acceptor has one too.
  boost::asio::any_io_executor executor_;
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
