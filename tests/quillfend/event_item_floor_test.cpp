// The floors of the list items bound what a list fetches and decide, before anything is built,
// that a result is too big to send: a floor above the written item would refuse an answer that
// fits, so each is checked against the item as it is written.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "quillfend/src/rpc/events/event_json.hpp"
#include "quillfend/src/rpc/events/listing/list.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event_builder.hpp"

namespace {

namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
using namespace quillfend::rpc;

nc::Event event(std::uint16_t kind, std::uint64_t at, std::string content, nc::Tags tags = {}) {
  static const nc::Keys keys = nc::Keys::generate();
  std::array<std::uint8_t, 32> aux{};
  return nc::EventBuilder(kind, std::move(content), std::move(tags)).sign(keys, at, aux);
}

constexpr std::string_view kListing =
    R"({"d_tag":"a","product":{"key":"k","title":"t","category":"c"},)"
    R"("quantities":[{"value":{"amount":"1","unit":"kg"}}],)"
    R"("prices":[{"amount":{"amount":"1","currency":"USD"},"quantity":{"amount":"1","unit":"kg"}}]})";

TEST(EventItemFloor, NeverAboveTheWrittenItem) {
  const std::vector<nc::Event> events = {
      event(1, 0, ""),
      event(0, 9, "plain"),
      event(1, 1'700'000'000, "quotes \" and \\ and \n\x01 control", {{"t"}, {}, {"", ""}}),
      event(65535, UINT64_MAX, "\xC3\xA9\xE2\x80\x8B", {{"p", std::string(64, 'a'), "wss://x"}}),
      event(30402, 5, std::string(kListing)),
      event(30402, 5, std::string(kListing), {{"d", "a"}, {"t", "coffee", "beans"}}),
  };
  EXPECT_TRUE(listing_event_to_json(events[4]).find("listing")->is_object());
  for (const auto& e : events) {
    SCOPED_TRACE(e.content);
    EXPECT_LE(note_item_floor(e), json::write(note_event_to_json(e)).size());
    EXPECT_LE(listing_item_floor(e), json::write(listing_event_to_json(e)).size());
  }
}

TEST(EventItemFloor, ExactForAnItemWithNothingToEscape) {
  // One-digit numbers, no tag and nothing to escape: the floor leaves nothing out, so it is no
  // looser than it has to be.
  const nc::Event plain = event(1, 7, "hello");
  EXPECT_EQ(note_item_floor(plain), json::write(note_event_to_json(plain)).size());
  const nc::Event listing = event(1, 7, "{}");  // no listing: written as null, two bytes longer
  EXPECT_EQ(listing_item_floor(listing) + 2, json::write(listing_event_to_json(listing)).size());
}

}  // namespace
