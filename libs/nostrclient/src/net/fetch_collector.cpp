#include "net/fetch_collector.hpp"

#include <algorithm>

#include "net/relay_log.hpp"

namespace quillfen::nostrclient {

FetchCollector::FetchCollector(Filter filter, std::size_t capacity, SeenIdStore& seen)
    : filter_(std::move(filter)), capacity_(capacity), seen_(seen) {}

void FetchCollector::offer(std::string_view event_json) {
  auto event = Event::from_json(event_json);
  if (!event || !filter_.matches(*event)) return;
  {
    std::lock_guard lock(mutex_);
    if (kept_ids_.contains(event->id) || events_.size() >= capacity_) return;
  }
  // Verification is the costly step: it runs outside the lock so that relays check in parallel.
  // An event with a forged signature is dropped without its id being marked, so that the
  // genuine event behind that id can still come from another relay.
  if (auto checked = event->verify(); !checked)
    return relay_log::dropped_event(event->id, checked.error());
  std::lock_guard lock(mutex_);
  if (events_.size() >= capacity_ || !kept_ids_.insert(event->id).second) return;
  seen_.insert(event->id);
  events_.push_back(std::move(*event));
}

std::vector<Event> FetchCollector::take(std::optional<std::uint64_t> limit) {
  std::lock_guard lock(mutex_);
  auto events = std::move(events_);
  events_.clear();
  kept_ids_.clear();
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
  });
  if (limit && *limit < events.size())
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(*limit), events.end());
  return events;
}

}  // namespace quillfen::nostrclient
