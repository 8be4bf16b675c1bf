/*
 * Client is a handle on a shared State. State holds the signer, options, TLS context, seen-id
 * store and the relays keyed by normalised URL under a shared_mutex. add_relay and remove_relay
 * change that map under the exclusive lock, and connect starts each connection present at that
 * moment. send_event and fetch_events snapshot the relays and run one coroutine per relay on that
 * relay's strand, all in parallel, with outcomes lined up with the snapshot. When the last handle
 * goes, State's destructor terminates every connection.
 */
#include "quillkit/nostrclient/net/client.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "net/fetch_collector.hpp"
#include "net/relay_connection.hpp"
#include "net/relay_message.hpp"

namespace quillkit::nostrclient {

namespace asio = boost::asio;

namespace {

Endpoint endpoint_of(const RelayUrl& relay) {
  const auto& url = relay.url();
  Endpoint endpoint;
  // Only the wss scheme selects TLS; any other scheme is plain.
  endpoint.tls = url.scheme() == "wss";
  endpoint.host = std::string(url.host());
  // With no port in the URL, the port is 443 for TLS and 80 otherwise.
  endpoint.port = url.port_or_default().value_or(endpoint.tls ? 443 : 80);
  endpoint.target = std::string(url.path());
  // An empty path becomes "/", and a query is appended after '?': path /a with query b gives
  // target /a?b.
  if (endpoint.target.empty()) endpoint.target = "/";
  if (auto query = url.query()) {
    endpoint.target += '?';
    endpoint.target += *query;
  }
  return endpoint;
}

// More verifiers than processors only queue the relays' readers behind them.
std::size_t processors_available() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts only the processors this process may run on. If it cannot be read,
  // the hardware count is used, with a floor of 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  return std::max(1U, std::thread::hardware_concurrency());
}

RelayOptions relay_options(const ClientOptions& options, const RelayUrl& url) {
  RelayOptions relay;
  relay.name = url.to_string();
  relay.socket.connect_timeout = options.connect_timeout;
  relay.socket.handshake_timeout = options.handshake_timeout;
  relay.socket.idle_timeout = options.idle_timeout;
  relay.socket.write_timeout = options.write_timeout;
  relay.socket.max_message = options.max_message;
  relay.first_backoff = options.first_backoff;
  relay.max_backoff = options.max_backoff;
  relay.send_queue = options.send_queue;
  relay.send_queue_bytes = options.send_queue_bytes;
  return relay;
}

}  // namespace

Relay::Relay(RelayUrl url, std::shared_ptr<RelayConnection> connection)
    : url_(std::move(url)), connection_(std::move(connection)) {}

RelayStatus Relay::status() const {
  return connection_->status();
}

struct Client::State {
  State(asio::any_io_executor executor, Keys signer, ClientOptions options)
      : executor(std::move(executor)),
        keys(std::move(signer)),
        options(options),
        tls(std::make_shared<TlsContext>()) {}

  // The last copy of the client is gone: nothing may keep reconnecting on its behalf.
  ~State() {
    for (auto& [key, relay] : relays)
      relay.connection_->terminate();
  }

  asio::any_io_executor executor;
  Keys keys;
  ClientOptions options;
  // Shared by every connection this client creates.
  std::shared_ptr<TlsContext> tls;
  SeenIdStore seen;
  // Counter for subscription ids; atomic because fetches may run at once on several threads.
  std::atomic<std::uint64_t> subscriptions{0};

  mutable std::shared_mutex mutex;
  std::map<std::string, Relay, std::less<>> relays;  // by normalised URL

  // Runs `part` for every relay on that relay's strand, all at once, and waits for every one;
  // the outcomes are in the order of `relays`.
  template <typename Part>
  static asio::awaitable<std::vector<std::expected<void, RelayError>>> on_every_relay(
      const std::vector<Relay>& relays, Part part) {
    // Boost 1.81's ranged parallel group reads its range once more after starting the last part.
    // A part that finishes at once on another thread could by then have resumed the awaiting
    // coroutine and freed the range. Gathering on a strand of its own holds that resumption back
    // until the launch is over.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await asio::co_spawn(strand, gather(relays, std::move(part)), asio::use_awaitable);
  }

  template <typename Part>
  static asio::awaitable<std::vector<std::expected<void, RelayError>>> gather(
      const std::vector<Relay>& relays, Part part) {
    // The operation type is deduced from the first relay, so relays must not be empty. Both
    // callers return NoRelays before getting here.
    auto& first = *relays.front().connection_;
    using Op = decltype(asio::co_spawn(first.strand(), part(first), asio::deferred));
    std::vector<Op> parts;
    parts.reserve(relays.size());
    for (const auto& relay : relays) {
      auto& connection = *relay.connection_;
      parts.push_back(asio::co_spawn(connection.strand(), part(connection), asio::deferred));
    }
    // The ranged group returns results indexed by launch position, so outcomes[i] belongs to
    // relays[i]. order holds the completion order and is not needed.
    auto [order, failures, outcomes] =
        co_await asio::experimental::make_parallel_group(std::move(parts))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      // A part that ended in an exception is reported as an Internal error for that relay instead
      // of propagating.
      if (failures[i]) outcomes[i] = std::unexpected(RelayError{RelayErrorKind::Internal, {}});
    }
    co_return std::move(outcomes);
  }

  std::vector<Relay> snapshot() const {
    // Copies each Relay under the shared lock, so callers can iterate and await without holding
    // the lock while relays are added or removed.
    std::shared_lock lock(mutex);
    std::vector<Relay> out;
    out.reserve(relays.size());
    for (const auto& [key, relay] : relays)
      out.push_back(relay);
    return out;
  }
};

Client::Client(asio::any_io_executor executor, Keys signer, ClientOptions options)
    : state_(std::make_shared<State>(std::move(executor), std::move(signer), options)) {}

std::expected<bool, ClientError> Client::add_relay(std::string_view text) const {
  auto url = RelayUrl::parse(text);
  if (!url)
    return std::unexpected(ClientError{ClientErrorKind::RelayUrl, std::move(url.error().message)});
  // The key is the normalised href, so two spellings that normalise alike are the same relay, and
  // adding the second returns false.
  std::string key = url->href();
  std::unique_lock lock(state_->mutex);
  if (state_->relays.contains(key)) return false;
  auto connection = std::make_shared<RelayConnection>(
      state_->executor, endpoint_of(*url), relay_options(state_->options, *url), state_->tls);
  state_->relays.emplace(std::move(key), Relay(std::move(*url), std::move(connection)));
  return true;
}

std::expected<void, ClientError> Client::remove_relay(std::string_view text) const {
  auto url = RelayUrl::parse(text);
  if (!url)
    return std::unexpected(ClientError{ClientErrorKind::RelayUrl, std::move(url.error().message)});
  std::shared_ptr<RelayConnection> removed;
  {
    std::unique_lock lock(state_->mutex);
    auto it = state_->relays.find(url->href());
    if (it == state_->relays.end())
      return std::unexpected(ClientError{ClientErrorKind::RelayNotFound, {}});
    removed = it->second.connection_;
    state_->relays.erase(it);
  }
  // Called after the lock is released, so the map lock is not held while terminate runs.
  removed->terminate();
  return {};
}

std::vector<Relay> Client::relays() const {
  return state_->snapshot();
}

bool Client::has_relays() const {
  std::shared_lock lock(state_->mutex);
  return !state_->relays.empty();
}

void Client::connect() const {
  // Starts each relay present now under a shared lock; a relay added afterwards is not started by
  // this call.
  std::shared_lock lock(state_->mutex);
  for (auto& [key, relay] : state_->relays)
    relay.connection_->start();
}

const Keys& Client::signer() const {
  return state_->keys;
}

const SeenIdStore& Client::seen_ids() const {
  return state_->seen;
}

asio::awaitable<std::expected<SendEventOutput, ClientError>> Client::send_event_builder(
    EventBuilder builder) const {
  co_return co_await send_event(std::move(builder).sign(state_->keys));
}

asio::awaitable<std::expected<SendEventOutput, ClientError>> Client::send_event(Event event) const {
  auto relays = state_->snapshot();
  if (relays.empty()) co_return std::unexpected(ClientError{ClientErrorKind::NoRelays, {}});
  auto state = state_;  // the state outlives this Client copy while the call waits
  // The id goes into the seen store before any relay is asked; fetch collectors receive this same
  // store.
  state->seen.insert(event.id);
  std::string message = event_message(event);
  // The lambda captures event, message and state by reference. They live in this coroutine frame
  // until every part has finished.
  auto outcomes = co_await State::on_every_relay(relays, [&](RelayConnection& connection) {
    return connection.publish(event.id, message, state->options.connect_wait,
                              state->options.ok_timeout);
  });

  SendEventOutput output{event.id, {}, {}};
  // Outcomes follow the snapshot order, so each index names its relay. Every relay ends up in
  // exactly one of sent or failed.
  for (std::size_t i = 0; i < relays.size(); ++i) {
    if (outcomes[i]) {
      output.sent.push_back(relays[i].url());
    } else {
      output.failed.emplace_back(relays[i].url(), outcomes[i].error().message());
    }
  }
  co_return output;
}

asio::awaitable<std::expected<std::vector<Event>, ClientError>> Client::fetch_events(
    Filter filter, std::chrono::milliseconds timeout) const {
  FetchBudget unbounded;  // named: g++ 12 destroys a temporary of a co_await expression twice
  auto fetched = co_await fetch_events(std::move(filter), timeout, std::move(unbounded));
  if (!fetched) co_return std::unexpected(std::move(fetched.error()));
  co_return std::move(fetched->events);
}

asio::awaitable<std::expected<FetchedEvents, ClientError>> Client::fetch_events(
    Filter filter, std::chrono::milliseconds timeout, FetchBudget budget) const {
  auto relays = state_->snapshot();
  if (relays.empty()) co_return std::unexpected(ClientError{ClientErrorKind::NoRelays, {}});
  auto state = state_;  // the state outlives this Client copy while the call waits
  auto deadline = Clock::now() + timeout;
  // The per-client atomic counter gives concurrent fetches distinct subscription ids.
  std::string id = "quillfen-" + std::to_string(++state->subscriptions);
  std::string request = req_message(id, filter);
  std::size_t keep = state->options.max_fetched_events;
  // Keeps the smaller of the configured cap and the filter's limit: a cap of 5000 with limit 100
  // keeps 100.
  if (filter.limit && *filter.limit < keep) keep = static_cast<std::size_t>(*filter.limit);
  std::size_t verifiers = state->options.fetch_verifiers;
  // Zero means one verifier per processor this process may use.
  if (verifiers == 0) verifiers = processors_available();
  FetchBounds bounds{keep, state->options.fetch_backlog, verifiers};
  auto collector = std::make_shared<FetchCollector>(state->executor, filter, bounds, state->seen,
                                                    std::move(budget));
  // The sink holds the collector by shared_ptr, so the collector stays alive as long as any
  // connection still holds the sink.
  auto sink = [collector](std::string_view json) { collector->offer(json); };

  auto outcomes = co_await State::on_every_relay(relays, [&](RelayConnection& connection) {
    return connection.subscribe(id, request, sink, deadline, state->options.connect_wait);
  });

  // One relay that was asked is enough; the first refusal says why when none was.
  std::string reason;
  bool asked = false;
  for (const auto& outcome : outcomes) {
    if (outcome) asked = true;
    if (!outcome && reason.empty()) reason = outcome.error().message();
  }
  // Every relay refused, and the error carries the first refusal's message in snapshot order.
  if (!asked) {
    co_return std::unexpected(ClientError{ClientErrorKind::NotAsked, std::move(reason)});
  }
  // Waits for the collector's result only once at least one relay took the subscription.
  auto fetched = co_await collector->take();
  co_return fetched;
}

}  // namespace quillkit::nostrclient
