#pragma once

// One relay's connection and its life: connecting, reconnecting with backoff, the send queue,
// and the routing of what the relay answers to the publish and fetch that wait for it.
//
// All mutable state lives on the connection's strand; only the status is atomic, so that
// snapshots and connect-all can read and move it from any thread without a hop.

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>

#include "net/continuing_executor.hpp"
#include "net/wakeup.hpp"
#include "net/websocket.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/relay_status.hpp"

namespace quillkit::nostrclient {

struct RelayOptions {
  WebSocketLimits socket;
  std::chrono::milliseconds first_backoff{1'000};
  std::chrono::milliseconds max_backoff{60'000};
  // Messages waiting to be written; a send beyond it fails rather than piling up.
  std::size_t send_queue = 4'096;
  // A message is queued only while the queue holds fewer bytes than this, the one being written
  // included: one message may be 10 MiB, so a count alone bounds nothing.
  std::size_t send_queue_bytes = 16 * 1024 * 1024;
  // How log records name the relay (its URL as written); when empty, by its endpoint.
  std::string name;
};

// The texts of the kinds are RelayError::message()'s.
enum class RelayErrorKind {
  NotConnected,  // with the last connection error as the cause while the relay still tries
  QueueFull,
  OkTimedOut,
  Refused,  // the cause is the relay's own OK message, as it came
  Terminated,
  Lost,
  SubscriptionInUse,
  Internal,  // the relay's part ended by an exception
};

struct RelayError {
  RelayErrorKind kind;
  std::string cause;
  std::chrono::seconds waited{};  // for a time-out

  // The reason a send or fetch shows for this relay.
  [[nodiscard]] std::string message() const;
};

class RelayConnection : public std::enable_shared_from_this<RelayConnection> {
 public:
  using Strand = boost::asio::strand<ContinuingExecutor<boost::asio::any_io_executor>>;
  // Receives the raw JSON text of each event of a subscription, on the strand.
  using EventSink = std::function<void(std::string_view event_json)>;

  RelayConnection(const boost::asio::any_io_executor& executor, Endpoint endpoint,
                  RelayOptions options, std::shared_ptr<TlsContext> tls);
  ~RelayConnection();

  [[nodiscard]] RelayStatus status() const { return status_.load(); }
  [[nodiscard]] const Strand& strand() const { return strand_; }

  // Connect-all's step: an initialized, terminated or sleeping relay becomes pending and its
  // connection starts; any other is left alone. True when it started.
  bool start();
  // The relay is done with: terminated, disconnected, and every wait on it ends.
  void terminate();

  // The coroutines below run on the strand (co_spawn them there).

  // Sends an EVENT message and waits for the relay's OK; an error is the reason it failed.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, RelayError>> publish(
      EventId id, std::string message, Clock::duration connect_wait, Clock::duration ok_wait);

  // Sends a REQ and hands every event of the subscription to `sink` until EOSE, CLOSED, the
  // end of the connection or the deadline; then sends CLOSE if the relay still listens. An
  // error means that the relay could not be asked at all.
  [[nodiscard]] boost::asio::awaitable<std::expected<void, RelayError>> subscribe(
      std::string id, std::string request, EventSink sink, Clock::time_point deadline,
      Clock::duration connect_wait);

 private:
  struct OkWait {
    Wakeup wakeup;
    bool accepted = false;
    RelayError refusal{RelayErrorKind::Refused, {}};
  };
  struct Subscription {
    Wakeup wakeup;
    EventSink sink;
    bool listening = true;  // false once the relay closed it or the connection ended
  };

  static boost::asio::awaitable<void> run(std::shared_ptr<RelayConnection> self);
  static boost::asio::awaitable<void> write_loop(std::shared_ptr<RelayConnection> self,
                                                 std::shared_ptr<WebSocket> socket,
                                                 std::uint64_t generation);
  static boost::asio::awaitable<void> close_politely(std::shared_ptr<WebSocket> socket);
  boost::asio::awaitable<void> session(std::shared_ptr<WebSocket> socket);
  [[nodiscard]] boost::asio::awaitable<bool> wait_connected(Clock::time_point deadline);

  bool advance(RelayStatus next);  // never leaves terminated
  void notify_status();
  void end_waits(RelayErrorKind why);
  void forget_ok_wait(const EventId& id, const OkWait& wait);
  [[nodiscard]] bool enqueue(std::string message);
  void dispatch(std::string_view text);
  [[nodiscard]] Clock::duration next_backoff();
  [[nodiscard]] RelayError not_connected() const;

  Strand strand_;
  std::string name_;  // for log records
  Endpoint endpoint_;
  RelayOptions options_;
  std::shared_ptr<TlsContext> tls_;
  std::atomic<RelayStatus> status_{RelayStatus::Initialized};

  // Strand only.
  bool running_ = false;
  std::shared_ptr<WebSocket> socket_;
  std::uint64_t generation_ = 0;  // one per connection, so that a stale writer stops
  std::deque<std::string> outbox_;
  std::size_t queued_bytes_ = 0;  // the outbox and the message being written
  Wakeup* writer_wakeup_ = nullptr;
  boost::asio::steady_timer backoff_timer_;
  Clock::duration backoff_;
  std::minstd_rand jitter_;
  std::string last_error_;
  std::list<Wakeup*> status_waiters_;
  std::unordered_multimap<EventId, OkWait*> ok_waits_;
  std::unordered_map<std::string, Subscription*> subscriptions_;
};

}  // namespace quillkit::nostrclient
