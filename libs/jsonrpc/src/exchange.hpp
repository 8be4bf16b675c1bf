#pragma once

// One HTTP body or WebSocket message on its way from request text to response text: a single
// call or a batch. A single synchronous call, and every error the server answers itself, is
// settled when the exchange is made; an asynchronous call, and every batch, runs in
// run_pending() on the connection's executor, which runs one handler at a time.
//
// A batch costs memory in proportion to its text, never to its number of calls: its elements
// are read one after the other from the text, its asynchronous calls take their places in the
// connection's bound on calls in flight (InFlight) and wait for one when none is free, and its
// answers are kept only while their total stays within the response limit. Past it every later
// call still runs (a publish inside the batch still happens), but its answer is dropped as it
// comes, and the response is -32008. What a running exchange holds (its text, the parameters of
// its calls, its kept answers) is counted in the connection's InFlight as it changes.

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "in_flight.hpp"
#include "quillkit/jsonrpc/methods.hpp"

namespace quillkit::jsonrpc {

struct Reply {
  std::string body;  // empty when every call was a notification
  bool parse_error = false;
};

// The answers of one batch, in request order once joined, held within a byte limit. Each is
// kept behind its separator, so that answers that came in request order (every synchronous
// batch) are joined in place, without a second copy of them all.
class BatchAnswers {
 public:
  explicit BatchAnswers(std::size_t limit) : limit_(limit) {}
  void add(std::size_t slot, std::string_view response);
  // Room for about this many bytes of answers, taken at once rather than through copies.
  void expect(std::size_t bytes) { arena_.reserve(std::min(bytes, limit_)); }
  [[nodiscard]] bool over() const { return over_; }
  // What the answers kept so far take in memory.
  [[nodiscard]] std::size_t kept_bytes() const {
    return arena_.size() + entries_.size() * sizeof(Entry);
  }
  // "[...]", -32008 once over the limit, or empty when nothing was answered.
  [[nodiscard]] std::string join() &&;

 private:
  // 32 bits are enough: past 4 GiB of answers a batch is over any limit a server can send.
  struct Entry {
    std::uint32_t slot;
    std::uint32_t offset;  // of its separator in `arena_`
    std::uint32_t size;    // with its separator
  };
  std::size_t limit_;
  bool over_ = false;
  bool in_order_ = true;
  // Each answer after a ",": with the first made "[" and a "]" after the last, the joined body.
  std::string arena_;
  std::vector<Entry> entries_;
};

class Exchange {
 public:
  // Asynchronous calls in flight on one connection, across all of its messages.
  static constexpr std::size_t kMaxCallsAtOnce = 1'024;
  // A batch gives the connection's other work a turn after this many of its calls.
  static constexpr std::size_t kCallsBetweenTurns = 64;

  // `in_flight` is the connection's, shared by its exchanges and outliving them; without one,
  // the exchange bounds its own calls by `kMaxCallsAtOnce`.
  Exchange(const Methods& methods, std::string text, std::size_t max_response_bytes,
           InFlight* in_flight = nullptr);

  Exchange(Exchange&&) = default;
  Exchange& operator=(Exchange&&) = default;

  [[nodiscard]] bool settled() const { return !batch_ && !single_call_; }
  // Must not be moved while this runs: the calls write into it.
  [[nodiscard]] boost::asio::awaitable<void> run_pending();
  [[nodiscard]] Reply reply() &&;

 private:
  struct Call {
    std::size_t slot;
    std::string id;  // empty for a notification
    const AsyncCallback* callback;
    std::string params;
  };

  boost::asio::awaitable<void> run_batch();
  boost::asio::awaitable<void> run_single();
  // Settles what needs no waiting and gives back an asynchronous call to start.
  std::optional<Call> read_call(std::string_view text, std::size_t slot);
  void settle(std::size_t slot, std::string_view id, const MethodResult& outcome);
  // A batch's call has ended: its answer is kept, its parameters and its place let go.
  void call_ended(std::size_t slot, std::string_view id, std::size_t params_size,
                  const MethodResult& outcome);
  // The connection's InFlight learns what this exchange holds now.
  void count_held() { held_.set(text_.size() + params_in_calls_ + answers_.kept_bytes()); }

  const Methods* methods_;
  std::size_t max_response_bytes_;
  InFlight* in_flight_;
  std::unique_ptr<InFlight> own_in_flight_;
  HeldBytes held_;
  std::size_t params_in_calls_ = 0;  // the params texts of calls started and not yet settled
  std::string text_;
  bool batch_ = false;
  bool parse_error_ = false;
  std::string single_response_;
  std::optional<Call> single_call_;
  BatchAnswers answers_;
};

}  // namespace quillkit::jsonrpc
