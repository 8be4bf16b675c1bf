#pragma once

// What one fetch gathers from its relays. Each relay hands over its events on its own strand,
// in the order it sent them; reading and the cheap checks happen there, while verification, by
// far the costliest step, runs on the worker threads, so that one busy relay uses every core.
//
// Only events that can still be in the answer are kept: the best `keep` by the answer's order
// (newest first, equal times by ascending id). Memory therefore follows the bound of the answer,
// not the volume a relay chooses to send, and an event that could not make the answer is
// dropped before anyone pays for its verification. A budget bounds the kept events in the
// caller's measure too: once the newest of them pass it, the older ones can only be in an answer
// that passes it as well, so they go, and so does every later event that would rank below them.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/filter.hpp"
#include "quillkit/nostrclient/net/client.hpp"
#include "quillkit/nostrclient/seen_ids.hpp"

namespace quillkit::nostrclient {

struct FetchBounds {
  // The most events kept: the filter's limit, or the client's cap when that is smaller.
  std::size_t keep = 0;
  // Events read but not yet verified, counted in bytes of their JSON text. Beyond it the relay's
  // reader verifies the next event itself, which slows reading down to the speed of checking.
  std::size_t backlog_bytes = 0;
  // The most verification tasks at once, each on a worker thread of its own.
  std::size_t verifiers = 1;
};

class FetchCollector : public std::enable_shared_from_this<FetchCollector> {
 public:
  // `workers` runs the verifications.
  FetchCollector(boost::asio::any_io_executor workers, Filter filter, FetchBounds bounds,
                 SeenIdStore& seen, FetchBudget budget = {});

  // Keeps the event when it reads, matches the filter, is not kept yet, has a verifying id and
  // signature, and is among the best `keep` within the budget. Returns before the verification when
  // the backlog has room. Thread-safe.
  void offer(std::string_view event_json);

  // Once no offer can come any more: waits for the verifications still running and hands over
  // the kept events, newest first with equal times in ascending order of id.
  [[nodiscard]] boost::asio::awaitable<FetchedEvents> take();

 private:
  // The answer's order: a smaller key comes first.
  struct Rank {
    std::uint64_t created_at;
    EventId id;
    friend bool operator<(const Rank& a, const Rank& b) {
      return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
    }
  };

  struct Waiting {
    Event event;
    std::size_t cost;
  };

  struct Kept {
    Event event;
    std::size_t measure;
  };

  [[nodiscard]] bool could_enter(const Rank& rank) const;  // with mutex_ held
  // One verification task's turn: it takes waiting events until none is left or its turn is
  // used up, then ends or makes way for the worker's other tasks.
  void verify_waiting();
  void verify_and_keep(Event event);
  // Where an event ends whose id or signature is wrong: its id is not marked as seen, so that
  // the genuine event behind that id can still come from another relay.
  void reject_unverified(const Event& event, EventCheckError error);
  void keep(Event event);
  // with mutex_ held
  void drop_last();
  void trim_to_budget();

  boost::asio::any_io_executor workers_;
  Filter filter_;
  FetchBounds bounds_;
  SeenIdStore& seen_;
  FetchBudget budget_;
  // Signalled once, when the last verification ends while take() waits.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> drained_;

  std::mutex mutex_;  // guards everything below
  std::map<Rank, Kept> kept_;
  std::size_t kept_measure_ = 0;
  std::deque<Waiting> waiting_;
  std::size_t backlog_ = 0;  // bytes of the waiting events and of those being verified
  std::size_t verifiers_ = 0;
  bool draining_ = false;  // take() waits for the verifiers to end
};

}  // namespace quillkit::nostrclient
