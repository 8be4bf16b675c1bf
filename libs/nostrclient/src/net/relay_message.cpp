/*
 * Reads messages a relay sends and writes the ones a client sends. read_relay_message splits a
 * JSON array into raw element texts, reads the first as the verb, and hands the elements to one
 * reader per verb. Each reader checks the element count and types and yields nullopt on any
 * mismatch, as does an unknown verb. EVENT keeps the event object as raw text. The writers build
 * EVENT, REQ and CLOSE arrays by appending to one string.
 */
#include "net/relay_message.hpp"

#include <cstdint>
#include <vector>

#include "quillkit/json/value.hpp"

namespace quillkit::nostrclient {
namespace {

// The elements of one message: raw texts, checked as JSON once by the splitter; the small ones
// are read as values, the event object is left to Event::from_json.
class Elements {
 public:
  explicit Elements(std::vector<std::string_view> raw) : raw_(std::move(raw)) {}

  [[nodiscard]] std::size_t size() const { return raw_.size(); }
  [[nodiscard]] std::string_view raw(std::size_t i) const { return raw_[i]; }

  // Each element is parsed on its own when asked for, so escapes in the string are decoded.
  [[nodiscard]] std::optional<std::string> string(std::size_t i) const {
    auto value = json::parse(raw_[i]);
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
  }

  // Only the exact literals count; any other text, including a quoted "true", is no boolean.
  [[nodiscard]] std::optional<bool> boolean(std::size_t i) const {
    if (raw_[i] == "true") return true;
    if (raw_[i] == "false") return false;
    return std::nullopt;
  }

 private:
  std::vector<std::string_view> raw_;
};

[[nodiscard]] std::optional<RelayMessage> read_event(const Elements& in) {
  auto subscription = in.size() == 3 ? in.string(1) : std::nullopt;
  // The leading brace is only a cheap shape check; the event is read in full later, through
  // Event::from_json.
  if (!subscription || !in.raw(2).starts_with('{')) return std::nullopt;
  return EventMessage{std::move(*subscription), in.raw(2)};
}

[[nodiscard]] std::optional<RelayMessage> read_ok(const Elements& in) {
  if (in.size() != 4) return std::nullopt;
  auto id_text = in.string(1);
  auto accepted = in.boolean(2);
  auto message = in.string(3);
  if (!id_text || !accepted || !message) return std::nullopt;
  // An id that is not valid hex drops the whole OK message.
  auto id = EventId::from_hex(*id_text);
  if (!id) return std::nullopt;
  return OkMessage{*id, *accepted, std::move(*message)};
}

[[nodiscard]] std::optional<RelayMessage> read_eose(const Elements& in) {
  auto subscription = in.size() == 2 ? in.string(1) : std::nullopt;
  if (!subscription) return std::nullopt;
  return EoseMessage{std::move(*subscription)};
}

[[nodiscard]] std::optional<RelayMessage> read_closed(const Elements& in) {
  // The reason is optional in older relays.
  if (in.size() != 2 && in.size() != 3) return std::nullopt;
  auto subscription = in.string(1);
  // A missing reason becomes an empty string.
  auto message = in.size() == 3 ? in.string(2) : std::optional<std::string>("");
  if (!subscription || !message) return std::nullopt;
  return ClosedMessage{std::move(*subscription), std::move(*message)};
}

[[nodiscard]] std::optional<RelayMessage> read_notice(const Elements& in) {
  auto message = in.size() == 2 ? in.string(1) : std::nullopt;
  if (!message) return std::nullopt;
  return NoticeMessage{std::move(*message)};
}

// The text goes between the quotes unescaped, so the output is valid JSON only for text with no
// quote, backslash or control character.
void append_quoted(std::string& out, std::string_view plain) {
  out += '"';
  out += plain;
  out += '"';
}

}  // namespace

std::optional<RelayMessage> read_relay_message(std::string_view text) {
  auto raw = json::split_array_raw(text);
  // An empty array is rejected before any verb is read.
  if (!raw || raw->empty()) return std::nullopt;
  Elements in(std::move(*raw));
  auto verb = in.string(0);
  if (!verb) return std::nullopt;
  if (*verb == "EVENT") return read_event(in);
  if (*verb == "OK") return read_ok(in);
  if (*verb == "EOSE") return read_eose(in);
  if (*verb == "CLOSED") return read_closed(in);
  if (*verb == "NOTICE") return read_notice(in);
  return std::nullopt;
}

// For example, this gives ["EVENT",{...}] with the event's own JSON inside.
std::string event_message(const Event& event) {
  std::string out = R"(["EVENT",)";
  event.append_json(out);
  out += ']';
  return out;
}

std::string req_message(std::string_view subscription, const Filter& filter) {
  std::string out = R"(["REQ",)";
  append_quoted(out, subscription);
  out += ',';
  filter.append_json(out);
  out += ']';
  return out;
}

// For example, close_message("s1") gives ["CLOSE","s1"].
std::string close_message(std::string_view subscription) {
  std::string out = R"(["CLOSE",)";
  append_quoted(out, subscription);
  out += ']';
  return out;
}

}  // namespace quillkit::nostrclient
