#pragma once

// What every connection of one server shares: its settings, its method table, and the group of
// connection coroutines that the server's stop ends, in two stages.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/consign.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quillkit/jsonrpc/methods.hpp"
#include "quillkit/jsonrpc/server.hpp"

namespace quillkit::jsonrpc::detail {

// The acceptor and its own context, so that no connection's work delays accepting others. The
// context's thread shares them until it returns, and the server joins that thread when it ends.
struct AcceptContext {
  boost::asio::io_context io{1};
  boost::asio::ip::tcp::acceptor acceptor{io};
};

using StopSignal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The two stages of a stop, as cancellation types. The first ends reads of new requests and idle
// waits, and lets running calls be answered; the second ends everything.
inline constexpr auto drain_stage = boost::asio::cancellation_type::total;
inline constexpr auto end_stage = boost::asio::cancellation_type::terminal;

// The coroutines that serve connections, each with a cancellation signal of its own, as in
// Beast's awaitable servers. A cancellation signal is not safe to use from two threads: each is
// emitted on its coroutine's executor, and only there, so the owner of a socket learns of a stop
// between two of its handlers. The list itself is shared by the acceptor's thread (which adds),
// the connection executors (whose coroutines leave it) and stop() (which reads it), under a lock
// held for no longer than a list operation.
class TaskGroup : public std::enable_shared_from_this<TaskGroup> {
 public:
  // The completion token of one coroutine spawned on `executor`: the coroutine's cancellation
  // slot is the group's until its completion handler is gone. Only before close().
  template <class Token>
  auto adapt(boost::asio::any_io_executor executor, Token&& token) {
    auto task = std::make_shared<Task>(std::move(executor));
    auto slot = task->signal.slot();
    std::list<std::shared_ptr<Task>>::iterator place;
    {
      std::lock_guard lock(mutex_);
      place = tasks_.insert(tasks_.end(), task);
    }
    return boost::asio::bind_cancellation_slot(
        slot, boost::asio::consign(std::forward<Token>(token),
                                   Leaving(shared_from_this(), place, std::move(task))));
  }

  // From any thread: each coroutine gets `type` on its own executor.
  void emit(boost::asio::cancellation_type type);
  // No coroutine is added any more; once the last has left, the group is over.
  void close();
  [[nodiscard]] bool over() const;
  [[nodiscard]] std::size_t size() const;
  // Signalled once the group is over.
  void when_over(const std::shared_ptr<StopSignal>& signal);

 private:
  struct Task {
    explicit Task(boost::asio::any_io_executor e) : executor(std::move(e)) {}
    boost::asio::any_io_executor executor;
    boost::asio::cancellation_signal signal;
  };

  // Carried by the completion handler: the coroutine leaves the group when the handler goes.
  class Leaving {
   public:
    Leaving(std::shared_ptr<TaskGroup> group, std::list<std::shared_ptr<Task>>::iterator place,
            std::shared_ptr<Task> task)
        : group_(std::move(group)), place_(place), task_(std::move(task)) {}
    Leaving(Leaving&& other) noexcept = default;
    Leaving& operator=(Leaving&&) = delete;
    Leaving(const Leaving&) = delete;
    ~Leaving() {
      if (group_) group_->leave(place_, *task_);
    }

   private:
    std::shared_ptr<TaskGroup> group_;
    std::list<std::shared_ptr<Task>>::iterator place_;
    std::shared_ptr<Task> task_;
  };

  void leave(std::list<std::shared_ptr<Task>>::iterator place, Task& task);
  void notify_if_over(std::unique_lock<std::mutex> lock);

  mutable std::mutex mutex_;
  std::list<std::shared_ptr<Task>> tasks_;
  bool closed_ = false;
  // Held by whoever waits: a wait that was dropped, or whose context was shut down, takes its
  // channel with it, and is never signalled into a channel that is being torn down.
  std::vector<std::weak_ptr<StopSignal>> waiters_;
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
        config_(config),
        accept_over_(std::make_shared<std::promise<void>>()),
        accept_over_seen_(accept_over_->get_future().share()) {}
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
  // Ends accepting and sends `stage` to every connection.
  void stop(boost::asio::cancellation_type stage);
  [[nodiscard]] bool is_stopped() const { return connections_->over(); }
  // Signalled once, when the server has stopped.
  void when_stopped(const std::shared_ptr<StopSignal>& signal) { connections_->when_over(signal); }

 private:
  boost::asio::awaitable<void> accept_loop();
  void admit(boost::asio::ip::tcp::socket socket);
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
  const std::shared_ptr<TaskGroup> connections_ = std::make_shared<TaskGroup>();
  // Kept by the accept loop, which sets it as the very last thing it does with a connection
  // executor: from then on nothing of the acceptor's thread reaches one.
  const std::shared_ptr<std::promise<void>> accept_over_;
  const std::shared_future<void> accept_over_seen_;
};

}  // namespace quillkit::jsonrpc::detail
