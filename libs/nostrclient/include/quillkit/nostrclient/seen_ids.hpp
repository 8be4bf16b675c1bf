#pragma once

// The client's local event store. It keeps only the ids of recently seen events (so that the
// same event arriving from several relays is handled once), never the events themselves.

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/filter.hpp"

namespace quillkit::nostrclient {

struct StoreError {
  std::string message;
};

// Thread-safe. Holds at most `capacity` ids; when full, the oldest id is forgotten first.
class SeenIdStore {
 public:
  static constexpr std::size_t kDefaultCapacity = 100'000;

  explicit SeenIdStore(std::size_t capacity = kDefaultCapacity);

  // True when the id was not among the kept ones (and is kept now).
  bool insert(const EventId& id);
  [[nodiscard]] bool contains(const EventId& id) const;
  [[nodiscard]] std::size_t size() const;

  // No event is stored, so no query finds one; the error path is part of the store's contract.
  [[nodiscard]] std::expected<std::vector<Event>, StoreError> query(const Filter& filter) const;

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::vector<EventId> order_;  // a ring: order_[next_] is the oldest once it is full
  std::size_t next_ = 0;
  std::unordered_set<EventId> ids_;
};

}  // namespace quillkit::nostrclient
