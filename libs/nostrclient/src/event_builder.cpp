/*
 * Turns a builder's kind, content and tags into a signed event. The overloads without a time take
 * the current Unix time and 32 fresh random bytes of auxiliary data, and every overload ends in
 * sign_event, which fills the fields, computes the id and signs it. The lvalue overloads copy the
 * builder's content and tags, while the rvalue ones move them out.
 */
#include "quillkit/nostrclient/event_builder.hpp"

#include <algorithm>
#include <chrono>

#include "quillkit/nostrclient/random.hpp"

namespace quillkit::nostrclient {
namespace {

Event sign_event(const Keys& keys, std::uint16_t kind, std::string content, Tags tags,
                 std::uint64_t created_at, std::span<const std::uint8_t, 32> aux) {
  const std::string own = keys.public_key().to_hex();
  // Tags of the form ["p", own hex key, ...] are dropped before the id is computed, so the id and
  // the signature cover exactly the tags that are sent.
  std::erase_if(tags,
                [&](const Tag& tag) { return tag.size() >= 2 && tag[0] == "p" && tag[1] == own; });
  Event event;
  event.pubkey = keys.public_key();
  event.created_at = created_at;
  event.kind = kind;
  event.tags = std::move(tags);
  event.content = std::move(content);
  // The id is taken from the event's own fields after the moves, and the signature is made over
  // that id.
  event.id = Event::compute_id(event.pubkey, created_at, kind, event.tags, event.content);
  event.sig = keys.sign(event.id.bytes, aux);
  return event;
}

std::array<std::uint8_t, 32> fresh_aux() {
  std::array<std::uint8_t, 32> aux{};
  fill_random(aux);
  return aux;
}

}  // namespace

std::uint64_t unix_time_now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch gives 0 instead of a wrapped, huge value.
  return static_cast<std::uint64_t>(
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(now).count()));
}

EventBuilder::EventBuilder(std::uint16_t kind, std::string content, Tags tags)
    : kind_(kind), content_(std::move(content)), tags_(std::move(tags)) {}

EventBuilder& EventBuilder::tag(Tag tag) {
  tags_.push_back(std::move(tag));
  return *this;
}

Event EventBuilder::sign(const Keys& keys) const& {
  return sign(keys, unix_time_now(), fresh_aux());
}

Event EventBuilder::sign(const Keys& keys) && {
  return std::move(*this).sign(keys, unix_time_now(), fresh_aux());
}

Event EventBuilder::sign(const Keys& keys, std::uint64_t created_at,
                         std::span<const std::uint8_t, 32> aux) const& {
  return sign_event(keys, kind_, content_, tags_, created_at, aux);
}

Event EventBuilder::sign(const Keys& keys, std::uint64_t created_at,
                         std::span<const std::uint8_t, 32> aux) && {
  return sign_event(keys, kind_, std::move(content_), std::move(tags_), created_at, aux);
}

}  // namespace quillkit::nostrclient
