#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quillkit/nostrclient/event_builder.hpp"

namespace quillfend::nostr {

// An event builder of `kind` with the content unchanged and one tag per non-empty inner list,
// in order; empty lists are dropped. No tag is added, merged or checked.
[[nodiscard]] quillkit::nostrclient::EventBuilder build_event_with_tags(
    std::uint16_t kind, std::string content, std::vector<std::vector<std::string>> tags);

}  // namespace quillfend::nostr
