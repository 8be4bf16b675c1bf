/*
 * Remembers a bounded number of event ids, forgetting the oldest first, under one mutex; query
 * always returns an empty list.
 */
#include "quillkit/nostrclient/seen_ids.hpp"

#include <algorithm>

namespace quillkit::nostrclient {

// A capacity of zero becomes one, and the reservation is capped at kDefaultCapacity so a huge
// limit does not allocate up front.
SeenIdStore::SeenIdStore(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {
  ids_.reserve(std::min(capacity_, kDefaultCapacity));
}

bool SeenIdStore::insert(const EventId& id) {
  const std::lock_guard lock(mutex_);
  if (!ids_.insert(id).second) return false;
  if (order_.size() < capacity_) {
    order_.push_back(id);
    return true;
  }
  // Once full, order_ is a ring with next_ at the oldest id. With capacity 3 holding a, b, c,
  // inserting d drops a and next_ becomes 1.
  ids_.erase(order_[next_]);
  order_[next_] = id;
  next_ = (next_ + 1) % capacity_;
  return true;
}

bool SeenIdStore::contains(const EventId& id) const {
  const std::lock_guard lock(mutex_);
  return ids_.contains(id);
}

std::size_t SeenIdStore::size() const {
  const std::lock_guard lock(mutex_);
  return ids_.size();
}

std::expected<std::vector<Event>, StoreError> SeenIdStore::query(const Filter&) const {
  return std::vector<Event>{};
}

}  // namespace quillkit::nostrclient
