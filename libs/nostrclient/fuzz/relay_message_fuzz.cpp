// Whatever a relay sends, the message reader agrees with a plain reading of the same text by the
// general JSON reader: the same kind of message with the same fields, or nothing. The one piece
// it leaves unread, the event object, is the only one that may fail that reading.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include "net/relay_message.hpp"
#include "quillkit/json/value.hpp"

namespace {

using namespace quillkit;
using nostrclient::RelayMessage;

void check(bool condition) {
  if (!condition) std::abort();
}

const std::string* string_at(const json::Array& elements, std::size_t i) {
  return elements[i].is_string() ? &elements[i].as_string() : nullptr;
}

std::optional<RelayMessage> reference_ok(const json::Array& in) {
  if (in.size() != 4 || !string_at(in, 1) || !in[2].is_bool() || !string_at(in, 3)) return {};
  const auto id = nostrclient::EventId::from_hex(in[1].as_string());
  if (!id) return {};
  return nostrclient::OkMessage{*id, in[2].as_bool(), in[3].as_string()};
}

std::optional<RelayMessage> reference_closed(const json::Array& in) {
  if ((in.size() != 2 && in.size() != 3) || !string_at(in, 1)) return {};
  if (in.size() == 2) return nostrclient::ClosedMessage{in[1].as_string(), ""};
  if (!string_at(in, 2)) return {};
  return nostrclient::ClosedMessage{in[1].as_string(), in[2].as_string()};
}

// The event member is compared by the value it holds, not by its text.
std::optional<RelayMessage> reference(const json::Value& value) {
  if (!value.is_array() || value.as_array().empty()) return {};
  const json::Array& in = value.as_array();
  const std::string* verb = string_at(in, 0);
  if (!verb) return {};
  if (*verb == "EVENT" && in.size() == 3 && string_at(in, 1) && in[2].is_object())
    return nostrclient::EventMessage{in[1].as_string(), {}};
  if (*verb == "OK") return reference_ok(in);
  if (*verb == "EOSE" && in.size() == 2 && string_at(in, 1))
    return nostrclient::EoseMessage{in[1].as_string()};
  if (*verb == "CLOSED") return reference_closed(in);
  if (*verb == "NOTICE" && in.size() == 2 && string_at(in, 1))
    return nostrclient::NoticeMessage{in[1].as_string()};
  return {};
}

struct Same {
  const json::Value& value;
  bool operator()(const nostrclient::EventMessage& a, const nostrclient::EventMessage& b) const {
    const auto event = json::parse(a.event);
    return a.subscription == b.subscription && event && *event == value.as_array()[2];
  }
  bool operator()(const nostrclient::OkMessage& a, const nostrclient::OkMessage& b) const {
    return a.event_id == b.event_id && a.accepted == b.accepted && a.message == b.message;
  }
  bool operator()(const nostrclient::EoseMessage& a, const nostrclient::EoseMessage& b) const {
    return a.subscription == b.subscription;
  }
  bool operator()(const nostrclient::ClosedMessage& a, const nostrclient::ClosedMessage& b) const {
    return a.subscription == b.subscription && a.message == b.message;
  }
  bool operator()(const nostrclient::NoticeMessage& a, const nostrclient::NoticeMessage& b) const {
    return a.message == b.message;
  }
  template <class A, class B>
  bool operator()(const A&, const B&) const {
    return false;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto message = nostrclient::read_relay_message(text);
  const auto value = json::parse(text);
  if (!value) {
    // Only the event object is left for a stricter reader (a number past the float range, a
    // lone surrogate); every other part was read.
    if (!message) return 0;
    const auto* event = std::get_if<nostrclient::EventMessage>(&*message);
    check(event != nullptr && !json::parse(event->event));
    (void)nostrclient::Event::from_json(event->event);
    return 0;
  }
  const auto expected = reference(*value);
  check(message.has_value() == expected.has_value());
  if (!message) return 0;
  check(std::visit(Same{*value}, *message, *expected));
  if (const auto* event = std::get_if<nostrclient::EventMessage>(&*message))
    (void)nostrclient::Event::from_json(event->event);
  return 0;
}
