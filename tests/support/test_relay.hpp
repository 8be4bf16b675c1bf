#pragma once

// An in-process NIP-01 relay on 127.0.0.1 for tests and benchmarks. It runs on its own thread,
// keeps its events in memory and can be told to misbehave in the ways real relays do. It parses
// with its own JSON reader, so a fault in the client's reader cannot hide behind the same fault
// here. Every member function may be called from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillkit::test_support {

struct RelayFaults {
  // Every EVENT is answered with OK false and a "blocked: " reason.
  bool refuse_events = false;
  // Nothing a client sends is ever answered.
  bool silent = false;
  // New connections are accepted and then never read again: no pong, no answer, like a peer
  // that died without closing.
  bool frozen = false;
  // New connections are never read after the handshake, while the relay keeps talking (a
  // NOTICE every 10 ms, so that the client's idle watch never fires): a relay whose reader hung.
  bool deaf = false;
  // An accepted EVENT is stored at once, but its OK waits for release_held_oks().
  bool hold_oks = false;
  // A REQ gets its first matching event and then the connection is cut, without EOSE.
  bool close_mid_fetch = false;
  // Every event sent to a client carries a signature that does not verify.
  bool bad_signatures = false;
  // A REQ is also answered with every stored event that does not match its filters.
  bool unmatched_events = false;
  // EOSE follows the stored events only after this long.
  std::chrono::milliseconds eose_delay{0};
  // When set, a REQ is answered after its stored events with the events this makes (their JSON
  // object texts), flood(0), flood(1), ..., each made once the one before is written, without
  // EOSE, until the client sends CLOSE or the connection ends. It runs on the relay's thread.
  std::function<std::string(std::uint64_t)> flood = nullptr;
};

// What a plain HTTP GET (a NIP-11 request, for example) is answered with.
struct HttpReply {
  unsigned status = 404;
  std::string content_type = "text/plain";
  std::string body = "not found";
};

struct TestRelayOptions {
  // SO_RCVBUF of every connection when positive. A deaf relay needs a small one, or the
  // kernel's buffers take megabytes before a client's writes stall.
  int receive_buffer = 0;
};

class TestRelay {
 public:
  // Starts listening on an ephemeral port of 127.0.0.1.
  TestRelay();
  explicit TestRelay(TestRelayOptions options);
  ~TestRelay();
  TestRelay(const TestRelay&) = delete;
  TestRelay& operator=(const TestRelay&) = delete;

  // stop() closes the listener and cuts every connection; start() listens again on the same port.
  // The stored events survive both.
  void stop();
  void start();

  [[nodiscard]] std::uint16_t port() const;
  // "ws://127.0.0.1:{port}"
  [[nodiscard]] std::string url() const;

  void set_faults(const RelayFaults& faults);
  // Sends the OK answers that `hold_oks` kept back, in the order their events came.
  void release_held_oks();
  void set_http_reply(HttpReply reply);

  // Stores an event given as its JSON object text, as if a client had published it.
  void add_event(const std::string& event_json);
  // The stored events as JSON object texts, in the order they arrived.
  [[nodiscard]] std::vector<std::string> events() const;

  // Every text message received from clients so far, oldest first (at most the newest 100,000).
  [[nodiscard]] std::vector<std::string> received() const;
  // WebSocket handshakes answered so far, counted before the answer is written, so a client
  // that has seen its handshake complete is already counted; and how many of those connections
  // have ended since. Both only grow: wait on the one asserted.
  [[nodiscard]] std::size_t connections_opened() const;
  [[nodiscard]] std::size_t connections_closed() const;
  // Open WebSocket connections: opened minus closed.
  [[nodiscard]] std::size_t connections() const;
  // The Accept header of the last plain HTTP request.
  [[nodiscard]] std::string last_http_accept() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillkit::test_support
