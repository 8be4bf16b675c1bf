// The fetch collector on its own: whatever the order of arrival, the bounds and whether the
// reader or the workers verify, the answer is the one a plain sort of every genuine event gives,
// or, when that passes the budget, the word that it does.

#include "net/fetch_collector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "quillkit/nostrclient/event_builder.hpp"
#include "support/io_threads.hpp"

namespace {

using namespace quillkit::nostrclient;
using quillkit::test_support::IoThreads;

struct Arrivals {
  std::vector<std::string> texts;  // what relays send, genuine and not
  std::vector<Event> genuine;      // each genuine event once
  std::vector<EventId> forged_only;
};

// Genuine notes with many equal creation times, each sent twice (as two relays would), a forged
// copy of some of them under their own id, a note of another kind, and forgeries whose id no
// genuine event has.
Arrivals arrivals(const Keys& keys) {
  Arrivals out;
  std::array<std::uint8_t, 32> aux{};
  for (int i = 0; i < 30; ++i) {
    // Older notes are longer: the best events seen so far can pass a budget that the newest,
    // once they have come, fall under again.
    auto event = EventBuilder(1, "note " + std::to_string(i) + std::string((6 - i % 7) * 6, '.'))
                     .sign(keys, 100 + i % 7, aux);
    out.texts.push_back(event.to_json());
    out.texts.push_back(event.to_json());
    if (i % 5 == 0) {
      auto forged = event;
      forged.content = "changed after signing";
      out.texts.push_back(forged.to_json());
      forged = event;
      forged.sig.bytes[0] ^= 1;
      out.texts.push_back(forged.to_json());
    }
    out.genuine.push_back(event);
  }
  out.texts.push_back(EventBuilder(7, "a reaction").sign(keys, 500, aux).to_json());
  out.texts.push_back("{not an event");
  for (int i = 0; i < 3; ++i) {
    auto forged = EventBuilder(1, "forged " + std::to_string(i)).sign(keys, 900, aux);
    forged.created_at = 901;  // newer than everything, but the id no longer fits
    out.texts.push_back(forged.to_json());
    out.forged_only.push_back(forged.id);
  }
  return out;
}

std::vector<EventId> ids(const std::vector<Event>& events) {
  std::vector<EventId> out;
  for (const auto& event : events)
    out.push_back(event.id);
  return out;
}

std::size_t content_size(const Event& event) {
  return event.content.size();
}

// What the collector must answer: the best `keep`, or nothing when they pass `budget`.
FetchedEvents kExpectedAnswer(std::vector<Event> sorted, std::size_t keep, std::size_t budget) {
  sorted.resize(std::min(keep, sorted.size()));
  std::size_t total = 0;
  for (const auto& event : sorted)
    total += content_size(event);
  if (total > budget) return {{}, true};
  return {std::move(sorted), false};
}

TEST(FetchCollectorTest, AnswerIsTheSortedGenuineEventsWhateverTheOrderBoundsAndBacklog) {
  IoThreads workers;
  auto keys = Keys::generate();
  auto input = arrivals(keys);
  auto expected_all = input.genuine;
  std::sort(expected_all.begin(), expected_all.end(), [](const Event& a, const Event& b) {
    return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
  });
  std::mt19937 shuffle(23);

  for (std::size_t keep : {0UL, 1UL, 4UL, 10UL, 30UL, 1000UL}) {
    // No budget; two that the best 4 and 10 come under at the end but may pass on the way, and
    // that more pass; one that the newest alone passes.
    for (std::size_t budget : {SIZE_MAX, 60UL, 150UL, 0UL}) {
      // No backlog: the readers verify everything themselves; a small one: the readers and one
      // worker share the work; a large one: the workers do it all.
      for (auto [backlog, verifiers] :
           std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {2'000, 1}, {1 << 20, 4}}) {
        SCOPED_TRACE("keep " + std::to_string(keep) + ", budget " + std::to_string(budget) +
                     ", backlog " + std::to_string(backlog));
        auto texts = input.texts;
        std::shuffle(texts.begin(), texts.end(), shuffle);
        SeenIdStore seen;
        auto collector = std::make_shared<FetchCollector>(workers.executor(), Filter().kind(1),
                                                          FetchBounds{keep, backlog, verifiers},
                                                          seen, FetchBudget{budget, content_size});
        // Two relays deliver at once, each in its own order.
        std::thread second([&] {
          for (std::size_t i = 1; i < texts.size(); i += 2)
            collector->offer(texts[i]);
        });
        for (std::size_t i = 0; i < texts.size(); i += 2)
          collector->offer(texts[i]);
        second.join();
        auto got = workers.run(collector->take());

        auto expected = kExpectedAnswer(expected_all, keep, budget);
        EXPECT_EQ(got.over_budget, expected.over_budget);
        EXPECT_EQ(ids(got.events), ids(expected.events));
        EXPECT_EQ(got.events, expected.events) << "the events come back whole";
        for (const auto& event : got.events)
          EXPECT_TRUE(seen.contains(event.id));
        for (const auto& id : input.forged_only)
          EXPECT_FALSE(seen.contains(id)) << "an id is marked seen only once its event verified";
      }
    }
  }
}

}  // namespace
