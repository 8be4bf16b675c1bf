#pragma once

// What one fetch gathers from its relays. Relays deliver on their own strands, so the collector
// is thread-safe; it checks each event before keeping it and keeps each event once.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "quillfen/nostrclient/event.hpp"
#include "quillfen/nostrclient/filter.hpp"
#include "quillfen/nostrclient/seen_ids.hpp"

namespace quillfen::nostrclient {

class FetchCollector {
 public:
  FetchCollector(Filter filter, std::size_t capacity, SeenIdStore& seen);

  // Keeps the event when it reads, matches the filter, is not kept yet, has a verifying id and
  // signature, and there is room.
  void offer(std::string_view event_json);

  // The kept events, newest first with equal times in ascending order of id, at most `limit`.
  [[nodiscard]] std::vector<Event> take(std::optional<std::uint64_t> limit);

 private:
  Filter filter_;
  std::size_t capacity_;
  SeenIdStore& seen_;
  std::mutex mutex_;
  std::unordered_set<EventId> kept_ids_;
  std::vector<Event> events_;
};

}  // namespace quillfen::nostrclient
