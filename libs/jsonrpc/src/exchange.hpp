#pragma once

// One HTTP body or WebSocket message on its way from request text to response text: a single
// call or a batch. A single synchronous call, and every error the server answers itself, is
// settled when the exchange is made; an asynchronous call, and every batch, runs in
// run_pending() on the connection's executor, which runs one handler at a time.
//
// A batch costs memory in proportion to its text, never to its number of calls: its elements
// are read one after the other from the text, at most `max_calls_at_once` asynchronous calls
// run side by side, and its answers are kept only while their total stays within the response
// limit. Past it every later call still runs (a publish inside the batch still happens), but
// its answer is dropped as it comes, and the response is -32008.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillfen/jsonrpc/methods.hpp"

namespace quillfen::jsonrpc {

struct Reply {
  std::string body;  // empty when every call was a notification
  bool parse_error = false;
};

// The answers of one batch, in request order once joined, held within a byte limit.
class BatchAnswers {
 public:
  explicit BatchAnswers(std::size_t limit) : limit_(limit) {}
  void add(std::size_t slot, std::string_view response);
  [[nodiscard]] bool over() const { return over_; }
  // "[...]", -32008 once over the limit, or empty when nothing was answered.
  [[nodiscard]] std::string join() &&;

 private:
  struct Entry {
    std::size_t slot;
    std::size_t offset;
    std::size_t size;
  };
  std::size_t limit_;
  std::size_t total_ = 1;  // "[" and, for each answer, the answer and a "," or "]"
  bool over_ = false;
  std::string arena_;
  std::vector<Entry> entries_;
};

class Exchange {
 public:
  static constexpr std::size_t max_calls_at_once = 1'024;
  // A batch gives the connection's other work a turn after this many of its calls.
  static constexpr std::size_t calls_between_turns = 64;

  Exchange(const Methods& methods, std::string text, std::size_t max_response_bytes);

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
  // Settles what needs no waiting and gives back an asynchronous call to start.
  std::optional<Call> read_call(std::string_view text, std::size_t slot);
  void settle(std::size_t slot, std::string_view id, const MethodResult& outcome);

  const Methods* methods_;
  std::size_t max_response_bytes_;
  std::string text_;
  bool batch_ = false;
  bool parse_error_ = false;
  std::string single_response_;
  std::optional<Call> single_call_;
  BatchAnswers answers_;
};

}  // namespace quillfen::jsonrpc
