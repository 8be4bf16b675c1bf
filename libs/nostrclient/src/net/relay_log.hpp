/*
 * Logs one debug record per relay or fetch happening. Each function builds its text inside a
 * lambda handed to log::debug, and passes texts that come from the relay through log::clip.
 * Connection records go to kRelayTarget; dropped_event, raised while fetching, goes to
 * kFetchTarget.
 */
#pragma once

// The records the relay connections and fetches report, one function each, so that a call site
// stays one line and every record of a kind reads the same.

#include <chrono>
#include <string>
#include <string_view>

#include "net/wakeup.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/log.hpp"

namespace quillkit::nostrclient::relay_log {

inline void connected(std::string_view relay) {
  log::debug(log::kRelayTarget, [&] { return "connected to " + std::string(relay); });
}

inline void connect_failed(std::string_view relay, std::string_view cause) {
  log::debug(log::kRelayTarget, [&] {
    return "could not connect to " + std::string(relay) + ": " + log::clip(cause);
  });
}

inline void disconnected(std::string_view relay, std::string_view cause) {
  log::debug(log::kRelayTarget,
             [&] { return "disconnected from " + std::string(relay) + ": " + log::clip(cause); });
}

// duration_cast truncates to whole milliseconds, so 1.5 s reads 1500 ms and 0.9 ms reads 0 ms.
inline void reconnecting(std::string_view relay, Clock::duration delay) {
  log::debug(log::kRelayTarget, [&] {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
    return "reconnecting to " + std::string(relay) + " in " + std::to_string(ms) + " ms";
  });
}

// The id is written as hex. The relay's reason is clipped, but the relay name is not.
inline void refused_event(std::string_view relay, const EventId& id, std::string_view reason) {
  log::debug(log::kRelayTarget, [&] {
    return std::string(relay) + " refused event " + id.to_hex() + ": " + log::clip(reason);
  });
}

inline void closed_subscription(std::string_view relay, std::string_view subscription,
                                std::string_view reason) {
  log::debug(log::kRelayTarget, [&] {
    return std::string(relay) + " closed subscription " + log::clip(subscription) + ": " +
           log::clip(reason);
  });
}

// No relay is named, only the event id and the check that failed.
inline void dropped_event(const EventId& id, EventCheckError why) {
  log::debug(log::kFetchTarget,
             [&] { return "dropped event " + id.to_hex() + ": " + std::string(to_string(why)); });
}

}  // namespace quillkit::nostrclient::relay_log
