#pragma once

// An unsigned event: kind, content and tags, signed into an Event by one key pair.

#include <cstdint>
#include <span>
#include <string>

#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "quillkit/nostrclient/metadata.hpp"

namespace quillkit::nostrclient {

class EventBuilder {
 public:
  // The kind is a plain number and the content is kept byte for byte.
  EventBuilder(std::uint16_t kind, std::string content, Tags tags = {});

  // A kind-0 profile event: the metadata's JSON text as content, no tags.
  [[nodiscard]] static EventBuilder metadata(const Metadata& metadata);

  // Appends one tag as given: no tag is added, merged, reordered or de-duplicated.
  EventBuilder& tag(Tag tag);

  [[nodiscard]] std::uint16_t kind() const { return kind_; }
  [[nodiscard]] const std::string& content() const { return content_; }
  [[nodiscard]] const Tags& tags() const { return tags_; }

  // Signs with the current time in whole seconds and 32 fresh bytes of auxiliary randomness.
  // Every "p" tag whose first value is exactly the signer's own key in lower-case hex is
  // dropped: an author does not mention itself. Any other tag, a "P" tag, a bare "p" tag or
  // the own key written otherwise, stays.
  [[nodiscard]] Event sign(const Keys& keys) const&;
  [[nodiscard]] Event sign(const Keys& keys) &&;

  // The same with a given time and auxiliary randomness, for reproducible events.
  [[nodiscard]] Event sign(const Keys& keys, std::uint64_t created_at,
                           std::span<const std::uint8_t, 32> aux) const&;
  [[nodiscard]] Event sign(const Keys& keys, std::uint64_t created_at,
                           std::span<const std::uint8_t, 32> aux) &&;

 private:
  std::uint16_t kind_;
  std::string content_;
  Tags tags_;
};

// Seconds since 1970-01-01 00:00:00 UTC, as events count time.
[[nodiscard]] std::uint64_t unix_time_now();

}  // namespace quillkit::nostrclient
