#pragma once

// One HTTP body or WebSocket message on its way from request text to response text: a single
// call or a batch. Synchronous methods and every error the server answers itself are settled
// when the exchange is made; asynchronous methods run, side by side, in run_pending().

#include <boost/asio/awaitable.hpp>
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

class Exchange {
 public:
  Exchange(const Methods& methods, std::string text, std::size_t max_response_bytes);

  Exchange(Exchange&&) = default;
  Exchange& operator=(Exchange&&) = default;

  [[nodiscard]] bool settled() const { return pending_.empty(); }
  // Must not be moved while this runs: the calls write into it.
  [[nodiscard]] boost::asio::awaitable<void> run_pending();
  [[nodiscard]] Reply reply() &&;

 private:
  struct Pending {
    std::size_t slot;
    std::string id;
    const AsyncCallback* callback;
    std::string params;
  };
  struct Slot {
    std::string response;
    bool answered = false;  // false for a notification
  };

  boost::asio::awaitable<void> run_side_by_side();
  void read_batch(std::string_view text);
  void read_call(std::string_view text, std::size_t slot);
  void settle(std::size_t slot, std::string_view id, const MethodResult& outcome);

  const Methods* methods_;
  std::size_t max_response_bytes_;
  std::string text_;
  bool batch_ = false;
  bool parse_error_ = false;
  std::vector<Slot> slots_;
  std::vector<Pending> pending_;
};

}  // namespace quillfen::jsonrpc
