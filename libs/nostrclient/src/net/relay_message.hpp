#pragma once

// The NIP-01 messages between a client and a relay. Reading leaves the event object as raw text
// for the event reader, which checks it strictly.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/filter.hpp"

namespace quillkit::nostrclient {

struct EventMessage {
  std::string subscription;
  std::string_view event;  // the event object's JSON text, inside the message read
};
struct OkMessage {
  EventId event_id;
  bool accepted = false;
  std::string message;
};
struct EoseMessage {
  std::string subscription;
};
struct ClosedMessage {
  std::string subscription;
  std::string message;
};
struct NoticeMessage {
  std::string message;
};
using RelayMessage =
    std::variant<EventMessage, OkMessage, EoseMessage, ClosedMessage, NoticeMessage>;

// Nothing for a malformed message and for kinds this client does not act on (AUTH and any
// unknown verb): a relay's mistakes never end a connection.
[[nodiscard]] std::optional<RelayMessage> read_relay_message(std::string_view text);

[[nodiscard]] std::string event_message(const Event& event);
// The subscription id must be plain printable ASCII without quote or backslash.
[[nodiscard]] std::string req_message(std::string_view subscription, const Filter& filter);
[[nodiscard]] std::string close_message(std::string_view subscription);

}  // namespace quillkit::nostrclient
