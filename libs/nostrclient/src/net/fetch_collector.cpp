#include "net/fetch_collector.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iterator>
#include <optional>
#include <utility>

#include "net/relay_log.hpp"

namespace quillkit::nostrclient {

namespace asio = boost::asio;

namespace {

// A new verifier starts only when this many events wait for each running one.
constexpr std::size_t kEventsPerVerifier = 4;
// Events one verifier checks before it lets the worker run other tasks (under half a millisecond
// of notes), so that the relays' readers, whose turns queue behind it, keep up.
constexpr std::size_t kTurn = 8;

}  // namespace

FetchCollector::FetchCollector(asio::any_io_executor workers, Filter filter, FetchBounds bounds,
                               SeenIdStore& seen, FetchBudget budget)
    : workers_(std::move(workers)),
      filter_(std::move(filter)),
      bounds_(bounds),
      seen_(seen),
      budget_(std::move(budget)),
      drained_(workers_, 1) {}

bool FetchCollector::could_enter(const Rank& rank) const {
  if (bounds_.keep == 0 || kept_.contains(rank)) return false;
  // Once the kept events pass the budget, one ranked below them all would only be dropped again.
  if (kept_.size() < bounds_.keep && kept_measure_ <= budget_.bytes) return true;
  return rank < std::prev(kept_.end())->first;
}

void FetchCollector::offer(std::string_view event_json) {
  auto event = Event::from_json(event_json);
  if (!event || !filter_.matches(*event)) return;
  const std::size_t cost = event_json.size();
  bool queued = false, start_verifier = false;
  {
    std::lock_guard lock(mutex_);
    // Copies of one event from several relays may all be checked: one of them could be a
    // forgery, and it must not shut out the genuine copy.
    if (!could_enter(Rank{event->created_at, event->id})) return;
    if (backlog_ + cost <= bounds_.backlog_bytes) {
      backlog_ += cost;
      waiting_.push_back(Waiting{std::move(*event), cost});
      queued = true;
      // Every start wakes a thread; a verifier already running takes the next event sooner.
      start_verifier =
          verifiers_ < bounds_.verifiers && waiting_.size() > kEventsPerVerifier * verifiers_;
      if (start_verifier) ++verifiers_;
    }
  }
  if (!queued) return verify_and_keep(std::move(*event));
  if (start_verifier) asio::post(workers_, [self = shared_from_this()] { self->verify_waiting(); });
}

void FetchCollector::verify_waiting() {
  for (std::size_t turn = 0;; ++turn) {
    std::optional<Waiting> next;
    {
      std::lock_guard lock(mutex_);
      if (waiting_.empty()) {
        if (--verifiers_ == 0 && draining_) {
          draining_ = false;
          drained_.try_send(boost::system::error_code{});
        }
        return;
      }
      if (turn == kTurn) break;
      next.emplace(std::move(waiting_.front()));
      waiting_.pop_front();
    }
    verify_and_keep(std::move(next->event));
    std::lock_guard lock(mutex_);
    backlog_ -= next->cost;
  }
  // Deferred, the next turn stays on this thread after whatever queued meanwhile: a post would
  // wake a second thread only to hand it the work this one is about to stop doing.
  asio::defer(workers_, [self = shared_from_this()] { self->verify_waiting(); });
}

void FetchCollector::verify_and_keep(Event event) {
  if (auto checked = event.verify(); !checked) return reject_unverified(event, checked.error());
  keep(std::move(event));
}

void FetchCollector::reject_unverified(const Event& event, EventCheckError error) {
  relay_log::dropped_event(event.id, error);
}

void FetchCollector::keep(Event event) {
  Rank rank{event.created_at, event.id};
  const std::size_t measure = budget_.measure ? budget_.measure(event) : 0;
  std::lock_guard lock(mutex_);
  // The best events may have changed while this one was checked.
  if (!could_enter(rank)) return;
  seen_.insert(event.id);
  kept_.emplace(rank, Kept{std::move(event), measure});
  kept_measure_ += measure;
  if (kept_.size() > bounds_.keep) drop_last();
  trim_to_budget();
}

void FetchCollector::drop_last() {
  auto last = std::prev(kept_.end());
  kept_measure_ -= last->second.measure;
  kept_.erase(last);
}

void FetchCollector::trim_to_budget() {
  // The last event goes while the ones before it pass the budget without it.
  while (kept_.size() > 1 && kept_measure_ - std::prev(kept_.end())->second.measure > budget_.bytes)
    drop_last();
  // An answer holding the last event holds all the others, and passes the budget: only its rank
  // and measure can still matter. For large events this is most of what is kept. Assigning an
  // empty event would keep the content's buffer (a string moved from a short one keeps its
  // own): the body is moved out into a value that ends here.
  if (kept_measure_ > budget_.bytes) (void)std::exchange(std::prev(kept_.end())->second.event, {});
}

asio::awaitable<FetchedEvents> FetchCollector::take() {
  bool wait = false;
  {
    std::lock_guard lock(mutex_);
    wait = draining_ = verifiers_ > 0;
  }
  // Bounded by the backlog: what is left is CPU work already under way, not a network wait.
  if (wait) co_await drained_.async_receive(asio::as_tuple(asio::use_awaitable));
  FetchedEvents fetched;
  {
    std::lock_guard lock(mutex_);
    fetched.over_budget = kept_measure_ > budget_.bytes;
    if (fetched.over_budget) kept_.clear();
    fetched.events.reserve(kept_.size());
    while (!kept_.empty())
      fetched.events.push_back(std::move(kept_.extract(kept_.begin()).mapped().event));
  }
  co_return fetched;
}

}  // namespace quillkit::nostrclient
