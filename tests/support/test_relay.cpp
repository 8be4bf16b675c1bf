/*
 * Runs a NIP-01 relay on a loopback WebSocket for tests, with one thread driving its io_context.
 * Each accepted connection gets its own coroutine, which answers a plain HTTP request with the
 * configured reply or upgrades to WebSocket. On a WebSocket, EVENT messages are stored once per id
 * and answered with OK. REQ messages are served from the store through the filters, followed by
 * EOSE. Test-set faults are read under the mutex at each message or connection and change these
 * answers. Public methods cross to the io thread through `on_io` or read shared counters and
 * stores under the same mutex.
 */
#include "support/test_relay.hpp"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/json/src.hpp>
#include <deque>
#include <future>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace quillkit::test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace bjson = boost::json;
using tcp = asio::ip::tcp;

namespace {

// Only the most recent messages are kept; `handle` drops the oldest once the log passes this
// count.
constexpr std::size_t kReceivedKept = 100'000;
// A session whose queue reaches this many pending messages is cut instead of letting the queue
// grow further.
constexpr std::size_t kOutboxCap = 1'000'000;

// NIP-01 filter matching on parsed JSON; a filter of the wrong shape matches nothing.
bool contains(const bjson::value& list, const bjson::value& item) {
  // A wanted value that is not an array matches nothing, so a filter field of the wrong type fails
  // the event.
  if (!list.is_array()) return false;
  const auto& array = list.as_array();
  return std::find(array.begin(), array.end(), item) != array.end();
}

// Looks for a tag array whose first element is the one-letter `name` and whose second is listed in
// `wanted`. For example, filter `#e: ["x"]` matches tag `["e","x",...]`. Tags that are not arrays
// or are shorter than two elements are skipped.
bool tag_matches(const bjson::object& event, char name, const bjson::value& wanted) {
  const auto* tags = event.if_contains("tags");
  if (tags == nullptr || !tags->is_array()) return false;
  for (const auto& tag : tags->as_array()) {
    if (!tag.is_array() || tag.as_array().size() < 2) continue;
    const auto& t = tag.as_array();
    if (t[0].is_string() && t[0].as_string() == std::string_view(&name, 1) &&
        contains(wanted, t[1]))
      return true;
  }
  return false;
}

// Every recognised filter key must pass (logical AND). Keys it does not know, including `limit`
// and multi-letter `#` keys, are ignored. A missing event field becomes null, so it fails any list
// that does not contain null.
bool matches(const bjson::object& filter, const bjson::object& event) {
  auto field = [&](std::string_view key) -> bjson::value {
    const auto* v = event.if_contains(key);
    return v != nullptr ? *v : bjson::value();
  };
  for (const auto& [key, wanted] : filter) {
    if (key == "ids") {
      if (!contains(wanted, field("id"))) return false;
    } else if (key == "authors") {
      if (!contains(wanted, field("pubkey"))) return false;
    } else if (key == "kinds") {
      if (!contains(wanted, field("kind"))) return false;
    } else if (key == "since" || key == "until") {
      auto at = field("created_at");
      if (!at.is_number() || !wanted.is_number()) return false;
      // Both bounds are inclusive: with `since: 100` an event at 100 passes and one at 99 fails.
      double t = at.to_number<double>(), bound = wanted.to_number<double>();
      if (key == "since" ? t < bound : t > bound) return false;
    } else if (key.size() == 2 && key[0] == '#') {
      if (!tag_matches(event, key[1], wanted)) return false;
    }
  }
  return true;
}

// Missing or non-numeric timestamps sort as 0.
std::int64_t created_at(const bjson::object& event) {
  const auto* v = event.if_contains("created_at");
  return v != nullptr && v->is_number() ? v->to_number<std::int64_t>() : 0;
}

// The view points into `event` and is valid only while that object lives. It is empty when the id
// is missing or not a string, which `on_event` treats as malformed.
std::string_view id_of(const bjson::object& event) {
  const auto* v = event.if_contains("id");
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

std::string message(std::initializer_list<bjson::value_ref> items) {
  return bjson::serialize(bjson::array(items));
}

// A stored event with what serving it needs worked out once, so that a REQ for thousands of
// events costs a sort of pointers and a copy of texts.
struct Stored {
  // Members are initialised in declaration order, so `object` is moved in before `text`,
  // `created_at` and `id` are computed from it. `id` copies the view into an owned string.
  explicit Stored(bjson::object event)
      : object(std::move(event)),
        text(bjson::serialize(object)),
        created_at(quillkit::test_support::created_at(object)),
        id(id_of(object)) {}
  bjson::object object;
  std::string text;
  std::int64_t created_at;
  std::string id;
};

}  // namespace

struct TestRelay::Impl {
  // Coroutines own a session through shared_ptr, and the relay keeps only weak references, so a
  // session is freed once its coroutines end.
  struct Session {
    explicit Session(tcp::socket socket) : ws(std::move(socket)), frozen(ws.get_executor()) {}
    websocket::stream<beast::tcp_stream> ws;
    asio::steady_timer frozen;  // what a frozen session waits on until it is cut
    // nullopt in the outbox means: cut the connection once everything before it is written.
    std::deque<std::optional<std::string>> outbox;
    // True while a `write_loop` runs for this session, so that at most one coroutine writes to the
    // stream.
    bool writing = false;
    // Once set, the read, write and chatter loops stop at their next check, and `send` drops new
    // messages.
    bool closed = false;
    bool counted = false;  // its 101 answer is counted in `opened`
    // The next message of a flood, made only when the outbox is empty so that it never grows.
    std::function<std::string()> flood;
  };

  TestRelayOptions options;
  asio::io_context io;
  // Keeps `io.run()` from returning while no connection or timer is pending, so the thread lives
  // between tests' connections.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread thread;
  std::optional<tcp::acceptor> acceptor;
  // Zero on the first `listen`, which lets the system choose. The chosen port is then kept, so a
  // `start` after `stop` binds the same one.
  std::uint16_t port = 0;
  // Pruned of expired entries each time a connection is accepted, and cleared by `cut_all`.
  std::list<std::weak_ptr<Session>> sessions;  // io thread only
  // io thread only: OK answers held back by `hold_oks`, with the connection each is for.
  std::vector<std::pair<std::weak_ptr<Session>, std::string>> held_oks;

  mutable std::mutex mutex;  // guards everything below
  RelayFaults faults;
  HttpReply http_reply;
  std::string last_accept;
  std::vector<std::shared_ptr<const Stored>> store;
  std::set<std::string, std::less<>> stored_ids;
  std::deque<std::string> received;
  std::vector<std::shared_ptr<const Stored>> held;  // io thread only: the events a REQ serves
  // Monotonic, so that a test can wait for the one it asserts and not race a decrement.
  std::size_t opened = 0;
  std::size_t closed = 0;

  // Runs `fn` on the relay's thread and waits for it.
  template <typename Fn>
  void on_io(Fn fn) {
    std::promise<void> done;
    asio::post(io, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }

  void listen() {
    acceptor.emplace(io);
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
    acceptor->open(endpoint.protocol());
    // Lets a restart rebind the kept port while sockets of earlier connections linger.
    acceptor->set_option(asio::socket_base::reuse_address(true));
    // Accepted sockets inherit it, and the window it allows is agreed in the handshake.
    if (options.receive_buffer > 0)
      acceptor->set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
    acceptor->bind(endpoint);
    acceptor->listen();
    port = acceptor->local_endpoint().port();
    asio::co_spawn(io, accept_loop(this), asio::detached);
  }

  // Closing the acceptor makes its pending accept fail, which ends `accept_loop`. Each live
  // session is cut so its coroutines wind down.
  void cut_all() {
    if (acceptor) acceptor->close();
    acceptor.reset();
    for (auto& weak : sessions)
      if (auto session = weak.lock()) cut(*session);
    sessions.clear();
  }

  // Marks the session closed, wakes a frozen or chattering session by cancelling its timer, then
  // shuts down and closes the socket so pending reads and writes fail.
  static void cut(Session& session) {
    session.closed = true;
    session.frozen.cancel();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(session.ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  // Each accepted socket gets its own coroutine. The loop ends at the first accept error, such as
  // the one `cut_all` causes.
  static asio::awaitable<void> accept_loop(Impl* self) {
    auto* acceptor = &*self->acceptor;
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(self->io, serve(self, std::move(socket)), asio::detached);
    }
  }

  // The session is known from the moment of accepting, so that stop() cuts a connection at
  // any stage, its handshake included.
  static asio::awaitable<void> serve(Impl* self, tcp::socket socket) {
    auto session = std::make_shared<Session>(std::move(socket));
    self->sessions.remove_if([](const auto& weak) { return weak.expired(); });
    self->sessions.push_back(session);
    auto& stream = session->ws.next_layer();
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    // The request body is capped at 64 KiB, and the whole request must arrive within 10 seconds or
    // the connection is dropped.
    parser.body_limit(64 * 1024);
    stream.expires_after(std::chrono::seconds(10));
    auto [ec, n] =
        co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    // Clears the HTTP read deadline so it does not cut a long WebSocket session; the WebSocket
    // timeouts set next take over.
    stream.expires_never();
    auto request = parser.release();
    if (websocket::is_upgrade(request)) {
      co_await websocket_session(self, session, std::move(request));
    } else {
      co_await http_answer(self, stream, request);
    }
  }

  // Records the request's Accept header and copies the configured reply under the lock. The
  // integer status is sent as is. After writing, the send side is shut so the client sees the end
  // of the stream.
  static asio::awaitable<void> http_answer(Impl* self, beast::tcp_stream& stream,
                                           const http::request<http::string_body>& request) {
    HttpReply reply;
    {
      std::lock_guard lock(self->mutex);
      self->last_accept = std::string(request[http::field::accept]);
      reply = self->http_reply;
    }
    http::response<http::string_body> response(static_cast<http::status>(reply.status),
                                               request.version());
    response.set(http::field::content_type, reply.content_type);
    response.keep_alive(false);
    response.body() = std::move(reply.body);
    response.prepare_payload();
    stream.expires_after(std::chrono::seconds(10));
    co_await http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  static asio::awaitable<void> websocket_session(Impl* self, std::shared_ptr<Session> session,
                                                 http::request<http::string_body> request) {
    auto& ws = session->ws;
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Messages up to 64 MiB are accepted from clients.
    ws.read_message_max(64 * 1024 * 1024);
    // Counted as the 101 answer is built, before it is written: once a client has seen its
    // handshake complete, the relay already counts the connection.
    auto* counted = &session->counted;
    ws.set_option(websocket::stream_base::decorator([self, counted](websocket::response_type& r) {
      if (r.result() != http::status::switching_protocols) return;
      std::lock_guard lock(self->mutex);
      ++self->opened;
      *counted = true;
    }));
    // A handshake that fails after the 101 was counted is counted as closed too, so `opened -
    // closed` stays balanced.
    auto [ec] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (session->counted) self->count_closed();
      co_return;
    }
    // `frozen` and `deaf` are read once per connection, so changing them later affects only
    // connections opened afterwards.
    bool frozen, deaf;
    {
      std::lock_guard lock(self->mutex);
      frozen = self->faults.frozen;
      deaf = self->faults.deaf;
    }
    // A frozen session waits on a timer that never expires until `cut` cancels it. By then
    // `closed` is set, so it neither reads nor writes afterwards.
    if (frozen) {
      session->frozen.expires_at(asio::steady_timer::time_point::max());
      co_await session->frozen.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    if (deaf) {
      co_await chatter(session);
    } else {
      co_await read_loop(self, session);
    }
    session->closed = true;
    self->count_closed();
  }

  static asio::awaitable<void> read_loop(Impl* self, std::shared_ptr<Session> session) {
    beast::flat_buffer buffer;
    while (!session->closed) {
      // Each message is handled to completion on the io thread before the next read.
      auto [ec, n] = co_await session->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      std::string text = beast::buffers_to_string(buffer.data());
      // Empties the buffer so each pass holds one message.
      buffer.consume(buffer.size());
      self->handle(session, text);
    }
  }

  // Nothing is read, so nothing else writes on this session: the chatter has the stream to
  // itself. It paces with the frozen timer, which a cut cancels.
  static asio::awaitable<void> chatter(std::shared_ptr<Session> session) {
    // Sends this NOTICE about every 10 ms until the session is cut or a write fails.
    const std::string notice = message({"NOTICE", "still here"});
    while (!session->closed) {
      auto [ec, n] = co_await session->ws.async_write(asio::buffer(notice),
                                                      asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      session->frozen.expires_after(std::chrono::milliseconds(10));
      co_await session->frozen.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }

  void count_closed() {
    std::lock_guard lock(mutex);
    ++closed;
  }

  // Silently drops messages for a closed session, and cuts a session whose queue is full. It
  // starts a writer only if none runs. A nullopt entry cuts the connection after everything queued
  // before it.
  void send(const std::shared_ptr<Session>& session, std::optional<std::string> text) {
    if (session->closed) return;
    if (session->outbox.size() >= kOutboxCap) return cut(*session);
    session->outbox.push_back(std::move(text));
    if (!session->writing) {
      session->writing = true;
      asio::co_spawn(io, write_loop(session), asio::detached);
    }
  }

  // The flood refills the queue only when it is empty, so it adds one message at a time. The loop
  // ends on close, on an empty queue or on a write error. Anything left is then discarded, and
  // `writing` is reset so the next `send` starts a new loop.
  static asio::awaitable<void> write_loop(std::shared_ptr<Session> session) {
    for (;;) {
      if (session->outbox.empty() && session->flood) session->outbox.push_back(session->flood());
      if (session->outbox.empty() || session->closed) break;
      auto next = std::move(session->outbox.front());
      session->outbox.pop_front();
      if (!next) {
        cut(*session);
        break;
      }
      auto [ec, n] = co_await session->ws.async_write(asio::buffer(*next),
                                                      asio::as_tuple(asio::use_awaitable));
      if (ec) break;
    }
    session->outbox.clear();
    session->writing = false;
  }

  // Every message is logged, even under `silent`. Faults are copied under one lock so each message
  // sees a single consistent set.
  void handle(const std::shared_ptr<Session>& session, const std::string& text) {
    RelayFaults now;
    {
      std::lock_guard lock(mutex);
      received.push_back(text);
      if (received.size() > kReceivedKept) received.pop_front();
      now = faults;
    }
    if (now.silent) return;
    boost::system::error_code ec;
    // The error-code overload keeps malformed input from throwing on the io thread.
    auto parsed = bjson::parse(text, ec);
    if (ec || !parsed.is_array() || parsed.as_array().empty() ||
        !parsed.as_array()[0].is_string()) {
      return send(session, message({"NOTICE", "invalid: not a NIP-01 message"}));
    }
    auto& items = parsed.as_array();
    std::string_view verb = items[0].as_string();
    if (verb == "EVENT") {
      on_event(session, items, now);
    } else if (verb == "REQ") {
      on_req(session, items, now);
    } else if (verb == "CLOSE") {
      // Only a flood lives on after the stored events.
      session->flood = nullptr;
    } else {
      send(session, message({"NOTICE", "invalid: unknown message"}));
    }
  }

  void on_event(const std::shared_ptr<Session>& session, bjson::array& items,
                const RelayFaults& now) {
    // An EVENT needs exactly two elements, the second an object with a non-empty string id.
    if (items.size() != 2 || !items[1].is_object() || id_of(items[1].as_object()).empty()) {
      return send(session, message({"NOTICE", "invalid: malformed EVENT"}));
    }
    auto& event = items[1].as_object();
    bjson::string id(id_of(event));
    if (now.refuse_events) {
      return send(session, message({"OK", id, false, "blocked: this relay accepts nothing"}));
    }
    bool fresh;
    {
      std::lock_guard lock(mutex);
      // Only the first event with a given id is stored. A repeat still gets OK true, with a
      // `duplicate:` reason.
      fresh = stored_ids.insert(std::string(id)).second;
      if (fresh) store.push_back(std::make_shared<const Stored>(event));
    }
    auto ok = message({"OK", id, true, fresh ? "" : "duplicate: already have this event"});
    // Held answers wait for `release_held_oks`; those for sessions gone by then are dropped.
    if (now.hold_oks) {
      held_oks.emplace_back(session, std::move(ok));
      return;
    }
    send(session, std::move(ok));
  }

  void on_req(const std::shared_ptr<Session>& session, bjson::array& items,
              const RelayFaults& now) {
    // A REQ needs a string subscription id and at least one filter. A non-object filter ends the
    // request with CLOSED before anything is sent.
    if (items.size() < 3 || !items[1].is_string()) {
      return send(session, message({"NOTICE", "invalid: malformed REQ"}));
    }
    bjson::string sub = items[1].as_string();
    std::vector<bjson::object> filters;
    for (std::size_t i = 2; i < items.size(); ++i) {
      if (!items[i].is_object()) return send(session, message({"CLOSED", sub, "invalid: filter"}));
      filters.push_back(items[i].as_object());
    }
    // The prefix is built once so each event costs a concatenation with its serialised text.
    const std::string head = R"(["EVENT",)" + bjson::serialize(sub) + ",";
    for (const auto* event : select(filters, now.unmatched_events)) {
      // Corrupts a copy so the stored event keeps its real signature.
      if (now.bad_signatures) {
        auto copy = event->object;
        corrupt_signature(copy);
        send(session, head + bjson::serialize(copy) + "]");
      } else {
        send(session, head + event->text + "]");
      }
      // With `close_mid_fetch`, the cut is queued right after the first event, or at once when
      // nothing matched; EOSE is never sent.
      if (now.close_mid_fetch) return send(session, std::nullopt);
    }
    if (now.close_mid_fetch) return send(session, std::nullopt);
    // A flood takes the place of EOSE.
    if (now.flood) return start_flood(session, sub, std::move(now.flood));
    auto eose = message({"EOSE", sub});
    if (now.eose_delay.count() == 0) return send(session, std::move(eose));
    // The handler's captures keep the timer and session alive until it fires. `send` then drops
    // the EOSE if the session has closed.
    auto timer = std::make_shared<asio::steady_timer>(io, now.eose_delay);
    timer->async_wait([this, session, timer, eose](auto ec) {
      if (!ec) send(session, eose);
    });
  }

  // The generator numbers messages from 0, so the client receives make(0), make(1) and so on, each
  // wrapped as an EVENT for `sub`. A writer is started if none runs, because the flood only
  // refills inside `write_loop`.
  void start_flood(const std::shared_ptr<Session>& session, const bjson::string& sub,
                   std::function<std::string(std::uint64_t)> make) {
    std::string head = R"(["EVENT",)" + bjson::serialize(sub) + ",";
    session->flood = [head = std::move(head), make = std::move(make),
                      n = std::uint64_t{0}]() mutable { return head + make(n++) + "]"; };
    if (!session->writing) {
      session->writing = true;
      asio::co_spawn(io, write_loop(session), asio::detached);
    }
  }

  // Matching events, newest first with ties by ascending id, each filter's limit applied to its
  // own matches; with `everything`, the non-matching events follow.
  // The events stay alive through `held` while the caller sends them.
  std::vector<const Stored*> select(const std::vector<bjson::object>& filters, bool everything) {
    {
      // A snapshot of the store is taken so sorting and matching run outside the lock.
      std::lock_guard lock(mutex);
      held = store;
    }
    std::vector<const Stored*> all;
    all.reserve(held.size());
    for (const auto& event : held)
      all.push_back(event.get());
    // For example, events (t=5, "b"), (t=5, "a") and (t=7, "c") sort as c, a, b.
    std::sort(all.begin(), all.end(), [](const Stored* a, const Stored* b) {
      return a->created_at != b->created_at ? a->created_at > b->created_at : a->id < b->id;
    });
    std::vector<bool> chosen(all.size(), false);
    for (const auto& filter : filters) {
      // A missing limit means no limit, and `limit: 0` selects nothing for that filter. Each
      // filter counts its own matches, even those an earlier filter already chose; the result is
      // their union in sorted order.
      std::uint64_t limit = UINT64_MAX;
      if (const auto* l = filter.if_contains("limit"); l != nullptr && l->is_number())
        limit = l->to_number<std::uint64_t>();
      for (std::size_t i = 0; i < all.size() && limit > 0; ++i) {
        if (matches(filter, all[i]->object)) {
          chosen[i] = true;
          --limit;
        }
      }
    }
    std::vector<const Stored*> out;
    for (std::size_t i = 0; i < all.size(); ++i)
      if (chosen[i]) out.push_back(all[i]);
    // With `everything`, events no filter chose follow the chosen ones, still in sorted order.
    for (std::size_t i = 0; everything && i < all.size(); ++i)
      if (!chosen[i]) out.push_back(all[i]);
    return out;
  }

  // Flips the last character of `sig` between '0' and '1' (any other character becomes '0'). A
  // missing, non-string or empty `sig` is left as is.
  static void corrupt_signature(bjson::object& event) {
    auto* sig = event.if_contains("sig");
    if (sig == nullptr || !sig->is_string() || sig->as_string().empty()) return;
    std::string text(sig->as_string());
    text.back() = text.back() == '0' ? '1' : '0';
    *sig = text;
  }
};

TestRelay::TestRelay() : TestRelay(TestRelayOptions{}) {}

TestRelay::TestRelay(TestRelayOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  // The thread must be running before `start`, whose `on_io` waits for the posted listen to run.
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
  start();
}

TestRelay::~TestRelay() {
  // Frames still suspended are destroyed with the io_context, after the thread has ended.
  stop();
  impl_->io.stop();
  impl_->thread.join();
}

void TestRelay::start() {
  // Listens only when there is no acceptor, so repeated starts do nothing and a start after `stop`
  // rebinds the kept port.
  impl_->on_io([&] {
    if (!impl_->acceptor) impl_->listen();
  });
}

void TestRelay::release_held_oks() {
  impl_->on_io([&] {
    // The list is emptied before sending, so answers held afterwards wait for the next release.
    for (auto& [weak, ok] : std::exchange(impl_->held_oks, {})) {
      if (auto session = weak.lock()) impl_->send(session, std::move(ok));
    }
  });
}

void TestRelay::stop() {
  impl_->on_io([&] { impl_->cut_all(); });
}

std::uint16_t TestRelay::port() const {
  return impl_->port;
}

std::string TestRelay::url() const {
  return "ws://127.0.0.1:" + std::to_string(port());
}

// New faults apply from the next message handled; `frozen` and `deaf` apply only to later
// connections.
void TestRelay::set_faults(const RelayFaults& faults) {
  std::lock_guard lock(impl_->mutex);
  impl_->faults = faults;
}

void TestRelay::set_http_reply(HttpReply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->http_reply = std::move(reply);
}

void TestRelay::add_event(const std::string& event_json) {
  // Boost.JSON throws here on text that does not parse or is not an object.
  auto parsed = bjson::parse(event_json);
  auto& event = parsed.as_object();
  std::lock_guard lock(impl_->mutex);
  // An id already stored, whether added here or received, is ignored.
  if (impl_->stored_ids.insert(std::string(id_of(event))).second)
    impl_->store.push_back(std::make_shared<const Stored>(event));
}

std::vector<std::string> TestRelay::events() const {
  std::lock_guard lock(impl_->mutex);
  std::vector<std::string> out;
  // Texts come in insertion order, as serialised when stored.
  for (const auto& event : impl_->store)
    out.push_back(event->text);
  return out;
}

std::vector<std::string> TestRelay::received() const {
  std::lock_guard lock(impl_->mutex);
  return {impl_->received.begin(), impl_->received.end()};
}

std::size_t TestRelay::connections() const {
  std::lock_guard lock(impl_->mutex);
  // Both counters only grow, so this is the number of WebSocket connections counted as open and
  // not yet as closed.
  return impl_->opened - impl_->closed;
}

std::size_t TestRelay::connections_opened() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->opened;
}

std::size_t TestRelay::connections_closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

std::string TestRelay::last_http_accept() const {
  // The Accept header of the latest plain HTTP request; it is empty if that request had none.
  std::lock_guard lock(impl_->mutex);
  return impl_->last_accept;
}

}  // namespace quillkit::test_support
