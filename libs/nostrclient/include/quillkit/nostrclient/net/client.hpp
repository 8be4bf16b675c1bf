#pragma once

// The Nostr client: one signer, a map of relays and the operations on them (add, remove,
// connect-all, sign-and-send, fetch). Copies share one state, so every holder of a copy sees the
// same relays, connections and statuses.
//
// The relay map sits behind a reader-writer lock that is held only for the map itself, never
// across a suspension: adding and removing write, everything else reads. Each relay's
// connection runs on its own strand of the executor given at construction.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/event_builder.hpp"
#include "quillkit/nostrclient/filter.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "quillkit/nostrclient/net/relay.hpp"
#include "quillkit/nostrclient/relay_url.hpp"
#include "quillkit/nostrclient/seen_ids.hpp"

namespace quillkit::nostrclient {

// The texts of the kinds are ClientError::message()'s.
enum class ClientErrorKind {
  RelayUrl,  // the text is not a relay URL; the cause is the URL's refusal
  RelayNotFound,
  NoRelays,
  NotAsked,  // with the first relay's reason as the cause
};

struct ClientError {
  ClientErrorKind kind;
  std::string cause;

  // The one-line text callers show: the cause alone for a relay URL's refusal.
  [[nodiscard]] std::string message() const;
  // ClientError { message: "..." }, for a caller that reports the error as it came.
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;
};

struct ClientOptions {
  // A send or fetch waits this long for a relay that is still connecting.
  std::chrono::milliseconds connect_wait{10'000};
  // How long a relay has to answer an EVENT with OK.
  std::chrono::milliseconds ok_timeout{10'000};
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds handshake_timeout{10'000};
  // No message for this long: a ping goes out at half of it, the connection ends at all of it.
  std::chrono::milliseconds idle_timeout{60'000};
  // A message that waits this long without a byte written ends the connection: the relay
  // stopped reading.
  std::chrono::milliseconds write_timeout{30'000};
  // Reconnect delays double from the first to the last, with jitter.
  std::chrono::milliseconds first_backoff{1'000};
  std::chrono::milliseconds max_backoff{60'000};
  std::size_t max_message = 16 * 1024 * 1024;
  std::size_t send_queue = 4'096;
  // A relay's queue takes a message only while it holds fewer bytes than this.
  std::size_t send_queue_bytes = 16 * 1024 * 1024;
  // The most events one fetch keeps, the newest ones; a filter's smaller limit bounds it further.
  std::size_t max_fetched_events = 100'000;
  // Bytes of event JSON that one fetch may have waiting for verification on the worker threads.
  std::size_t fetch_backlog = 1024 * 1024;
  // Verification tasks one fetch runs at once; 0: one per processor the process may run on.
  std::size_t fetch_verifiers = 0;
};

// A bound on what one fetch keeps, in the caller's own measure of each event (the bytes that it
// takes in the caller's answer, say), for a caller that cannot use an answer beyond some size:
// ranked in the answer's order, the events after the shortest newest run whose measures add up to
// more than `bytes` are dropped, since any answer holding them holds that run too, and so is the
// body of the run's last event, for the same reason.
struct FetchBudget {
  std::size_t bytes = std::numeric_limits<std::size_t>::max();
  std::function<std::size_t(const Event&)> measure;
};

struct FetchedEvents {
  std::vector<Event> events;
  // The answer passes the budget; `events` is then empty.
  bool over_budget = false;
};

// One sign-and-send: every relay that took part is in exactly one of the two lists.
struct SendEventOutput {
  EventId id;
  std::vector<RelayUrl> sent;
  std::vector<std::pair<RelayUrl, std::string>> failed;  // with the reason of each
};

// A handle: copies share one state, so its operations are const and a const copy can add,
// remove, connect, send and fetch.
class Client {
 public:
  Client(boost::asio::any_io_executor executor, Keys signer, ClientOptions options = {});

  // True when the relay is new, false when the client already had it (it keeps its status and
  // its connection, and the written form of the text it was first added with). Never connects.
  [[nodiscard]] std::expected<bool, ClientError> add_relay(std::string_view url) const;
  // Terminates the relay's connection and forgets it; "relay not found" when it is not there.
  [[nodiscard]] std::expected<void, ClientError> remove_relay(std::string_view url) const;
  // A copy of the relay map, in the order of the normalised URLs.
  [[nodiscard]] std::vector<Relay> relays() const;
  // Whether the relay map holds any relay, without copying it.
  [[nodiscard]] bool has_relays() const;

  // Starts every initialized, terminated or sleeping relay and returns without waiting.
  void connect() const;

  // Signs the builder with the client's keys and sends the event to every relay in the map at
  // that moment. Fails as a whole only with "no relays"; each relay's outcome is in the result.
  [[nodiscard]] boost::asio::awaitable<std::expected<SendEventOutput, ClientError>>
  send_event_builder(EventBuilder builder) const;
  [[nodiscard]] boost::asio::awaitable<std::expected<SendEventOutput, ClientError>> send_event(
      Event event) const;

  // The events that match the filter, asked of every relay until each has sent EOSE or CLOSED
  // or the time-out has passed. Only events whose id and signature verify are kept, each once,
  // newest first with equal times in ascending order of id, at most the filter's limit.
  [[nodiscard]] boost::asio::awaitable<std::expected<std::vector<Event>, ClientError>> fetch_events(
      Filter filter, std::chrono::milliseconds timeout) const;
  // The same, keeping no more than the budget allows whatever the filter's limit; the fetch still
  // runs to its end, since a newer event can push the ones that passed the budget out.
  [[nodiscard]] boost::asio::awaitable<std::expected<FetchedEvents, ClientError>> fetch_events(
      Filter filter, std::chrono::milliseconds timeout, FetchBudget budget) const;

  [[nodiscard]] const Keys& signer() const;
  // The ids of the events this client has sent or fetched.
  [[nodiscard]] const SeenIdStore& seen_ids() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quillkit::nostrclient
