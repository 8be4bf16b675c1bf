/*
 * Drives one relay's connection on its strand. start() and terminate() move the atomic status from
 * any thread, then hop onto the strand, where run() loops: it connects, runs a session, then waits
 * a jittered backoff, until the status becomes terminated. A session spawns a writer that drains
 * the outbox while the session reads relay messages and dispatches them to the publish and
 * subscribe calls waiting on them, through ok_waits_ and subscriptions_, whose entries point at
 * wait objects on those calls' coroutine frames. When a connection ends, end_waits wakes every
 * such wait and empties both maps, and a generation count keeps each connection's writer apart
 * from the next one's.
 */
#include "net/relay_connection.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <utility>

#include "net/relay_log.hpp"
#include "net/relay_message.hpp"

namespace quillkit::nostrclient {

namespace asio = boost::asio;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A pending, connecting, connected or disconnected relay already has a run under way or about to
// begin, so only these three may start.
bool may_start(RelayStatus status) {
  return status == RelayStatus::Initialized || status == RelayStatus::Terminated ||
         status == RelayStatus::Sleeping;
}

std::string relay_name(const RelayOptions& options, const Endpoint& endpoint) {
  if (!options.name.empty()) return options.name;
  return (endpoint.tls ? "wss://" : "ws://") + endpoint.host + ":" + std::to_string(endpoint.port) +
         endpoint.target;
}

// The statuses from which a connection is on its way and worth waiting for.
bool on_its_way(RelayStatus status) {
  // Disconnected counts because run() tries again once its backoff ends; initialized, sleeping and
  // terminated relays have no attempt coming.
  return status == RelayStatus::Pending || status == RelayStatus::Connecting ||
         status == RelayStatus::Disconnected;
}

}  // namespace

// The strand owns all mutable state. The backoff begins at first_backoff, and the jitter engine is
// seeded once from random_device.
RelayConnection::RelayConnection(const asio::any_io_executor& executor, Endpoint endpoint,
                                 RelayOptions options, std::shared_ptr<TlsContext> tls)
    : strand_(asio::make_strand(ContinuingExecutor(executor))),
      name_(relay_name(options, endpoint)),
      endpoint_(std::move(endpoint)),
      options_(std::move(options)),
      tls_(std::move(tls)),
      backoff_timer_(strand_),
      backoff_(options_.first_backoff),
      jitter_(std::random_device{}()) {}

RelayConnection::~RelayConnection() = default;

// compare_exchange_weak reloads `current` on failure, so may_start is checked again against the
// latest status; of two racing starts, only one moves the relay to pending and returns true.
bool RelayConnection::start() {
  auto current = status_.load();
  do {
    if (!may_start(current)) return false;
  } while (!status_.compare_exchange_weak(current, RelayStatus::Pending));
  // running_ is strand-only state, so it is read only after this hop.
  asio::post(strand_, [self = shared_from_this()] {
    self->notify_status();
    if (self->running_) return;  // a run winding down sees pending and goes on
    self->running_ = true;
    asio::co_spawn(self->strand_, run(self), asio::detached);
  });
  return true;
}

// The status is stored at once from any thread. Everything the strand owns is touched only in the
// posted handler.
void RelayConnection::terminate() {
  status_.store(RelayStatus::Terminated);
  asio::post(strand_, [self = shared_from_this()] {
    self->notify_status();
    self->end_waits(RelayErrorKind::Terminated);
    self->backoff_timer_.cancel();
    // The close runs as its own coroutine holding its own copy of the socket pointer, so it does
    // not block this handler.
    if (self->socket_) asio::co_spawn(self->strand_, close_politely(self->socket_), asio::detached);
  });
}

// Taking the socket by shared_ptr keeps it alive while the close runs, even after run() has reset
// socket_.
asio::awaitable<void> RelayConnection::close_politely(std::shared_ptr<WebSocket> socket) {
  co_await socket->close();
  socket->cancel();
}

// This fails only on terminated, so a terminate that races any step wins, and the run loop stops
// at its next advance.
bool RelayConnection::advance(RelayStatus next) {
  auto current = status_.load();
  do {
    if (current == RelayStatus::Terminated) return false;
  } while (!status_.compare_exchange_weak(current, next));
  notify_status();
  return true;
}

// The list is swapped out before waking, so each waiter is woken once per change and left out of
// the list; a waiter that still needs to wait registers again.
void RelayConnection::notify_status() {
  auto waiters = std::exchange(status_waiters_, {});
  for (auto* waiter : waiters)
    waiter->wake();
}

// For example, OkTimedOut with waited of 10 s reads "timed out after 10 s waiting for the relay's
// OK"; Refused shows the relay's text alone.
std::string RelayError::message() const {
  switch (kind) {
    case RelayErrorKind::NotConnected:
      return cause.empty() ? "relay not connected" : "relay not connected: " + cause;
    case RelayErrorKind::QueueFull:
      return "send queue full";
    case RelayErrorKind::OkTimedOut:
      return "timed out after " + std::to_string(waited.count()) + " s waiting for the relay's OK";
    case RelayErrorKind::Refused:
      return cause;
    case RelayErrorKind::Terminated:
      return "relay terminated";
    case RelayErrorKind::Lost:
      return "connection lost";
    case RelayErrorKind::SubscriptionInUse:
      return "subscription id in use";
    case RelayErrorKind::Internal:
      return "internal error";
  }
  // This is reached only by a value outside the listed kinds.
  return cause;
}

// The loop ends when advancing to connecting or to disconnected fails, that is, once the relay is
// terminated.
asio::awaitable<void> RelayConnection::run(std::shared_ptr<RelayConnection> self) {
  while (self->advance(RelayStatus::Connecting)) {
    auto socket = std::make_shared<WebSocket>(self->strand_, self->tls_, self->options_.socket);
    self->socket_ = socket;
    auto connected = co_await socket->connect(self->endpoint_);
    // A socket that connects after a terminate skips the session and goes straight to the teardown
    // below, with last_error_ left unchanged.
    if (connected && self->advance(RelayStatus::Connected)) {
      relay_log::connected(self->name_);
      // The backoff resets only after a successful connect, so repeated failures keep doubling it.
      self->backoff_ = self->options_.first_backoff;
      self->last_error_.clear();
      co_await self->session(socket);
      relay_log::disconnected(self->name_,
                              self->status() == RelayStatus::Terminated
                                  ? RelayError{RelayErrorKind::Terminated, {}}.message()
                                  : self->last_error_);
    } else if (!connected) {
      self->last_error_ = connected.error().message();
      relay_log::connect_failed(self->name_, self->last_error_);
    }
    // Messages queued for the old socket are discarded rather than sent on the next one, and the
    // byte count starts again from zero.
    self->socket_.reset();
    self->outbox_.clear();
    self->queued_bytes_ = 0;
    self->end_waits(self->status() == RelayStatus::Terminated ? RelayErrorKind::Terminated
                                                              : RelayErrorKind::Lost);
    // A terminated relay leaves here without any backoff wait.
    if (!self->advance(RelayStatus::Disconnected)) break;
    const auto delay = self->next_backoff();
    relay_log::reconnecting(self->name_, delay);
    self->backoff_timer_.expires_after(delay);
    // kTuple returns the timer's error instead of throwing, so the cancel in terminate() ends this
    // wait early, and the loop's next advance sees terminated.
    co_await self->backoff_timer_.async_wait(kTuple);
  }
  // Clearing this lets a later start() spawn a fresh run.
  self->running_ = false;
}

// Equal jitter: half the backoff is kept, the other half drawn, so that relays dropped together
// do not all come back in the same instant.
Clock::duration RelayConnection::next_backoff() {
  // Example with first 1000 ms and max 60000 ms: the first call has base 1000, stores 2000 and
  // returns 500 plus a draw in [0, 500], so 500 to 1000 ms. The next returns 1000 to 2000 ms. Once
  // capped, every call returns 30 to 60 s.
  auto base = std::min<Clock::duration>(backoff_, options_.max_backoff);
  backoff_ = std::min<Clock::duration>(base * 2, options_.max_backoff);
  auto half = base / 2;
  std::uniform_int_distribution<Clock::rep> draw(0, half.count());
  return half + Clock::duration(draw(jitter_));
}

// The generation is raised before the writer is spawned and again when the session ends. That
// makes the writer's loop test fail, and the wake frees it if it is parked on an empty outbox.
asio::awaitable<void> RelayConnection::session(std::shared_ptr<WebSocket> socket) {
  auto generation = ++generation_;
  asio::co_spawn(strand_, write_loop(shared_from_this(), socket, generation), asio::detached);
  for (;;) {
    auto text = co_await socket->read();
    if (!text) {
      last_error_ = text.error().message();
      break;
    }
    // dispatch runs inline on the strand, so sinks are called and waits are woken between two
    // reads.
    dispatch(*text);
  }
  // Cancelling ends any write still in flight on this socket.
  socket->cancel();
  ++generation_;
  if (writer_wakeup_ != nullptr) writer_wakeup_->wake();
}

asio::awaitable<void> RelayConnection::write_loop(std::shared_ptr<RelayConnection> self,
                                                  std::shared_ptr<WebSocket> socket,
                                                  std::uint64_t generation) {
  while (self->generation_ == generation) {
    if (self->outbox_.empty()) {
      // The wakeup lives on this frame, and writer_wakeup_ points at it only while the writer is
      // parked. The maximum time point means that only a wake from enqueue or session ends the
      // wait.
      Wakeup wakeup(self->strand_);
      self->writer_wakeup_ = &wakeup;
      co_await wakeup.wait_until(Clock::time_point::max());
      self->writer_wakeup_ = nullptr;
      continue;
    }
    auto message = std::move(self->outbox_.front());
    self->outbox_.pop_front();
    // The message was taken off the outbox, but queued_bytes_ still counts it until the write
    // ends, matching that field's rule.
    const bool written = static_cast<bool>(co_await socket->write(message));
    // A writer that outlived its connection leaves the count to the next one, started afresh.
    if (self->generation_ != generation) break;
    self->queued_bytes_ -= message.size();
    if (!written) {
      // A failed write cancels the socket, so the session's read ends as well and the connection
      // is torn down.
      socket->cancel();
      break;
    }
  }
}

// The byte bound is checked before the message is added, so one message may pass it. With 16 MiB
// as the bound and 15 MiB queued, a 10 MiB message still goes in (25 MiB), and the next one is
// refused.
bool RelayConnection::enqueue(std::string message) {
  if (status() != RelayStatus::Connected || outbox_.size() >= options_.send_queue ||
      queued_bytes_ >= options_.send_queue_bytes)
    return false;
  queued_bytes_ += message.size();
  outbox_.push_back(std::move(message));
  if (writer_wakeup_ != nullptr) writer_wakeup_->wake();
  return true;
}

// An OK wait gets a refusal of kind `why` with accepted left false, so publish returns that error.
// A subscription stops listening, so subscribe sends no CLOSE.
void RelayConnection::end_waits(RelayErrorKind why) {
  for (auto& [id, wait] : ok_waits_) {
    wait->refusal = RelayError{why, {}};
    wait->wakeup.wake();
  }
  ok_waits_.clear();
  for (auto& [id, subscription] : subscriptions_) {
    subscription->listening = false;
    subscription->wakeup.wake();
  }
  subscriptions_.clear();
}

// A message that does not read is dropped without a record. An EVENT for a subscription no longer
// in the map, for example one past its deadline, is ignored.
void RelayConnection::dispatch(std::string_view text) {
  auto message = read_relay_message(text);
  if (!message) return;
  if (auto* event = std::get_if<EventMessage>(&*message)) {
    if (auto it = subscriptions_.find(event->subscription); it != subscriptions_.end())
      it->second->sink(event->event);
  } else if (auto* ok = std::get_if<OkMessage>(&*message)) {
    if (!ok->accepted) relay_log::refused_event(name_, ok->event_id, ok->message);
    // One OK answers one EVENT: a single wait for that id takes it (two sends of the same event
    // wait for two answers).
    if (auto it = ok_waits_.find(ok->event_id); it != ok_waits_.end()) {
      it->second->accepted = ok->accepted;
      it->second->refusal.cause = std::move(ok->message);
      it->second->wakeup.wake();
      ok_waits_.erase(it);
    }
  } else if (auto* eose = std::get_if<EoseMessage>(&*message)) {
    // After EOSE, listening stays true, so subscribe still sends CLOSE.
    if (auto it = subscriptions_.find(eose->subscription); it != subscriptions_.end()) {
      it->second->wakeup.wake();
      subscriptions_.erase(it);
    }
  } else if (auto* closed = std::get_if<ClosedMessage>(&*message)) {
    relay_log::closed_subscription(name_, closed->subscription, closed->message);
    // The relay has already closed this subscription, so listening turns false and no CLOSE
    // follows.
    if (auto it = subscriptions_.find(closed->subscription); it != subscriptions_.end()) {
      it->second->listening = false;
      it->second->wakeup.wake();
      subscriptions_.erase(it);
    }
  }
  // NOTICE carries nothing a waiting call could use.
}

// This loops because a wake means only that the status changed, for example from pending to
// connecting. It returns false at once for initialized, sleeping or terminated relays.
asio::awaitable<bool> RelayConnection::wait_connected(Clock::time_point deadline) {
  for (;;) {
    auto current = status();
    if (current == RelayStatus::Connected) co_return true;
    if (!on_its_way(current) || Clock::now() >= deadline) co_return false;
    Wakeup wakeup(strand_);
    auto it = status_waiters_.insert(status_waiters_.end(), &wakeup);
    // A wait that timed out removes its own entry; a woken one was already swapped out by
    // notify_status.
    if (!co_await wakeup.wait_until(deadline)) status_waiters_.erase(it);
  }
}

// The last connection error is shown only while the relay still tries; the stale error of a
// terminated or sleeping relay is left out.
RelayError RelayConnection::not_connected() const {
  if (!on_its_way(status())) return {RelayErrorKind::NotConnected, {}};
  return {RelayErrorKind::NotConnected, last_error_};
}

// Looked up again rather than kept as an iterator from the insertion: publishes that began
// while this one waited may have rehashed the map, which invalidates every iterator.
void RelayConnection::forget_ok_wait(const EventId& id, const OkWait& wait) {
  auto [first, last] = ok_waits_.equal_range(id);
  auto it = std::find_if(first, last, [&](const auto& entry) { return entry.second == &wait; });
  if (it != last) ok_waits_.erase(it);
}

// The wait is registered in a multimap before the message is queued, so two publishes of one id
// each wait for an OK of their own.
asio::awaitable<std::expected<void, RelayError>> RelayConnection::publish(
    EventId id, std::string message, Clock::duration connect_wait, Clock::duration ok_wait) {
  if (!co_await wait_connected(Clock::now() + connect_wait))
    co_return std::unexpected(not_connected());
  // The OkWait lives on this frame, and ok_waits_ holds only its address.
  OkWait wait{Wakeup(strand_), false, RelayError{RelayErrorKind::Refused, {}}};
  auto it = ok_waits_.emplace(id, &wait);
  if (!enqueue(std::move(message))) {
    ok_waits_.erase(it);
    co_return std::unexpected(RelayError{RelayErrorKind::QueueFull, {}});
  }
  if (!co_await wait.wakeup.wait_until(Clock::now() + ok_wait)) {
    forget_ok_wait(id, wait);
    co_return std::unexpected(RelayError{
        RelayErrorKind::OkTimedOut, {}, std::chrono::duration_cast<std::chrono::seconds>(ok_wait)});
  }
  // The refusal holds Refused with the relay's message, or the kind that end_waits gave.
  if (!wait.accepted) co_return std::unexpected(std::move(wait.refusal));
  co_return std::expected<void, RelayError>{};
}

// The deadline bounds both the connect wait and the whole subscription.
asio::awaitable<std::expected<void, RelayError>> RelayConnection::subscribe(
    std::string id, std::string request, EventSink sink, Clock::time_point deadline,
    Clock::duration connect_wait) {
  if (!co_await wait_connected(std::min(deadline, Clock::now() + connect_wait)))
    co_return std::unexpected(not_connected());
  Subscription subscription{Wakeup(strand_), std::move(sink), true};
  auto [it, fresh] = subscriptions_.emplace(id, &subscription);
  // With an id already in use, the existing subscription's entry stays in place.
  if (!fresh) co_return std::unexpected(RelayError{RelayErrorKind::SubscriptionInUse, {}});
  if (!enqueue(std::move(request))) {
    subscriptions_.erase(it);
    co_return std::unexpected(RelayError{RelayErrorKind::QueueFull, {}});
  }
  // On time-out the entry is erased but listening stays true, so CLOSE is sent.
  if (!co_await subscription.wakeup.wait_until(deadline)) subscriptions_.erase(id);
  // A CLOSE that finds the queue full is dropped: the events already came, and a relay that
  // keeps the subscription open only sends what this connection no longer routes.
  if (subscription.listening) static_cast<void>(enqueue(close_message(id)));
  co_return std::expected<void, RelayError>{};
}

}  // namespace quillkit::nostrclient
