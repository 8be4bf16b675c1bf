#include "quillkit/jsonrpc/server.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server_state.hpp"
#include "sessions.hpp"

namespace quillkit::jsonrpc {
namespace asio = boost::asio;
using asio::ip::tcp;

struct Listener::State {
  std::vector<asio::any_io_executor> executors;
  std::shared_ptr<detail::AcceptContext> accept_context;
};

Listener::Listener(std::unique_ptr<State> state) : state_(std::move(state)) {}
Listener::Listener(Listener&&) noexcept = default;
Listener& Listener::operator=(Listener&&) noexcept = default;
Listener::~Listener() = default;

std::expected<Listener, std::error_code> Listener::bind(
    std::vector<asio::any_io_executor> executors, const tcp::endpoint& endpoint) {
  if (executors.empty()) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  auto accept_context = std::make_shared<detail::AcceptContext>();
  tcp::acceptor& acceptor = accept_context->acceptor;
  boost::system::error_code ec;
  if (acceptor.open(endpoint.protocol(), ec); ec) return std::unexpected(std::error_code(ec));
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected(std::error_code(ec));
  }
  if (acceptor.bind(endpoint, ec); ec) return std::unexpected(std::error_code(ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(std::error_code(ec));
  }
  return Listener(std::make_unique<State>(State{std::move(executors), std::move(accept_context)}));
}

tcp::endpoint Listener::local_endpoint() const {
  boost::system::error_code ec;
  return state_->accept_context->acceptor.local_endpoint(ec);
}

ServerHandle start(Listener listener, Methods methods, ServerConfig config) {
  auto server = std::make_shared<detail::Server>(std::move(listener.state_->executors),
                                                 std::move(listener.state_->accept_context),
                                                 std::move(methods), config);
  server->start();
  return ServerHandle(std::move(server));
}

void ServerHandle::stop() const {
  server_->stop(detail::drain_stage);
}

void ServerHandle::stop_now() const {
  server_->stop(detail::end_stage);
}

tcp::endpoint ServerHandle::local_endpoint() const {
  return server_->local_endpoint();
}

bool ServerHandle::is_stopped() const {
  return server_->is_stopped();
}

asio::awaitable<void> ServerHandle::stopped() const {
  auto executor = co_await asio::this_coro::executor;
  // The server finishes on whichever thread its last connection ends: a channel that is safe
  // to signal from any thread carries that over to this coroutine's executor.
  auto signal = std::make_shared<detail::StopSignal>(executor, 1);
  server_->when_stopped(signal);
  co_await signal->async_receive(asio::as_tuple(asio::use_awaitable));
}

namespace detail {

void TaskGroup::emit(asio::cancellation_type type) {
  std::lock_guard lock(mutex_);
  for (const auto& task : tasks_) {
    asio::post(task->executor, [task, type] { task->signal.emit(type); });
  }
}

void TaskGroup::leave(std::list<std::shared_ptr<Task>>::iterator place, Task& task) {
  // A stage posted before the coroutine ended finds no handler left to call.
  task.signal.slot().clear();
  std::unique_lock lock(mutex_);
  tasks_.erase(place);
  notify_if_over(std::move(lock));
}

void TaskGroup::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  notify_if_over(std::move(lock));
}

bool TaskGroup::over() const {
  std::lock_guard lock(mutex_);
  return closed_ && tasks_.empty();
}

std::size_t TaskGroup::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

void TaskGroup::when_over(const std::shared_ptr<StopSignal>& signal) {
  std::unique_lock lock(mutex_);
  std::erase_if(waiters_, [](const auto& waiter) { return waiter.expired(); });
  waiters_.push_back(signal);
  notify_if_over(std::move(lock));
}

void TaskGroup::notify_if_over(std::unique_lock<std::mutex> lock) {
  if (!closed_ || !tasks_.empty() || waiters_.empty()) return;
  auto waiters = std::move(waiters_);
  waiters_.clear();
  lock.unlock();
  for (auto& waiter : waiters) {
    if (auto signal = waiter.lock()) signal->try_send(boost::system::error_code{});
  }
}

void Server::start() {
  // The loop is the context's work before its thread starts, so the thread cannot find it idle
  // and end at once; it ends once the loop has ended, when nothing is left.
  asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
  accept_thread_ = std::thread([context = accept_context_] { context->io.run(); });
}

Server::~Server() {
  if (!accept_thread_.joinable()) return;
  // The accept loop hands its share of the server to a connection executor before it ends, so
  // the server does not end on the acceptor's thread; were it to, that thread keeps its context
  // alive until it returns.
  if (accept_thread_.get_id() == std::this_thread::get_id()) {
    accept_thread_.detach();
  } else {
    accept_thread_.join();
  }
}

namespace {

// Errors after which accepting may work again shortly: the process or the system is out of
// descriptors or memory, or one peer gave up during its handshake.
bool passing(const boost::system::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
         ec == asio::error::connection_reset || ec.value() == ENFILE;
}

}  // namespace

asio::awaitable<void> Server::accept_loop() {
  auto self = shared_from_this();
  for (;;) {
    auto [ec, socket] =
        co_await acceptor_.async_accept(next_executor(), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) break;
    if (ec) {
      if (!passing(ec)) break;
      asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(100));
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    admit(std::move(socket));
  }
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  // Ended by itself or by stop(): either way nothing is served any longer, and no connection
  // joins the group after this.
  connections_->close();
  // The server, which joins this thread, must not end on it: its last share here goes to a
  // connection executor. stop() waits for what follows, so that executor is still there.
  auto over = accept_over_;
  asio::post(executors_.front(), [self = std::move(self)] {});
  over->set_value();
}

void Server::admit(tcp::socket socket) {
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);

  if (connections_->size() >= config_.max_connections) {
    // Refusals are short-lived, but a flood of them must not pile up either.
    if (refusing_.load() >= config_.max_connections) return;
    ++refusing_;
    asio::co_spawn(socket.get_executor(),
                   refuse_connection(std::move(socket), config_.write_timeout),
                   [self = shared_from_this()](std::exception_ptr) { --self->refusing_; });
    return;
  }
  const auto executor = socket.get_executor();
  asio::co_spawn(executor, serve_connection(shared_from_this(), std::move(socket)),
                 connections_->adapt(executor, asio::detached));
}

void Server::stop(asio::cancellation_type stage) {
  // Not the server: it must not end on the acceptor's thread. Once the accept loop has ended,
  // that thread may be gone and this never runs; the loop closed the acceptor itself.
  asio::post(acceptor_.get_executor(), [weak = std::weak_ptr(accept_context_)] {
    if (auto context = weak.lock()) {
      boost::system::error_code ignored;
      context->acceptor.close(ignored);
    }
  });
  // Once the loop is over, the acceptor's thread hands nothing more to a connection executor (a
  // caller may stop and destroy them at once, as the daemon does on its way out), and every
  // coroutine it spawned has its cancellation slot in place.
  accept_over_seen_.wait();
  connections_->emit(stage);
}

}  // namespace detail
}  // namespace quillkit::jsonrpc
