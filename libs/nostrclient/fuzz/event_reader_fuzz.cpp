// The event reader against the general JSON reader as a plain reference: it never accepts what
// is not JSON, accepts exactly the objects whose seven members have their types and lengths
// (no key twice), and holds what the reference reads there. What it accepts writes a text that
// reads back as the same event.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/event.hpp"

namespace {

using namespace quillkit;
using nostrclient::Event;

void check(bool condition) {
  if (!condition) std::abort();
}

bool is_hex_string(const json::Value* v, std::size_t digits) {
  if (!v || !v->is_string() || v->as_string().size() != digits) return false;
  return std::all_of(v->as_string().begin(), v->as_string().end(),
                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<nostrclient::Tags> text_lists(const json::Value* v) {
  if (!v || !v->is_array()) return std::nullopt;
  nostrclient::Tags tags;
  for (const json::Value& tag : v->as_array()) {
    if (!tag.is_array()) return std::nullopt;
    nostrclient::Tag& texts = tags.emplace_back();
    for (const json::Value& text : tag.as_array()) {
      if (!text.is_string()) return std::nullopt;
      texts.push_back(text.as_string());
    }
  }
  return tags;
}

bool unique_keys(std::string_view text) {
  const auto members = json::split_object_raw(text);
  if (!members) return false;
  std::set<std::string_view> keys;
  return std::all_of(members->begin(), members->end(),
                     [&](const json::RawMember& m) { return keys.insert(m.key).second; });
}

std::optional<Event> reference(std::string_view text, const json::Value& value) {
  if (!value.is_object() || !unique_keys(text)) return std::nullopt;
  const json::Value* created_at = value.find("created_at");
  const json::Value* kind = value.find("kind");
  const json::Value* content = value.find("content");
  auto tags = text_lists(value.find("tags"));
  if (!is_hex_string(value.find("id"), 64) || !is_hex_string(value.find("pubkey"), 64) ||
      !is_hex_string(value.find("sig"), 128) || !created_at || !created_at->is_u64() || !kind ||
      !kind->is_u64() || kind->as_u64() > 65535 || !content || !content->is_string() || !tags)
    return std::nullopt;
  return Event{.id = *nostrclient::EventId::from_hex(value.find("id")->as_string()),
               .pubkey = *nostrclient::PublicKey::from_hex(value.find("pubkey")->as_string()),
               .created_at = created_at->as_u64(),
               .kind = static_cast<std::uint16_t>(kind->as_u64()),
               .tags = std::move(*tags),
               .content = content->as_string(),
               .sig = *nostrclient::Signature::from_hex(value.find("sig")->as_string())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto event = Event::from_json(text);
  const auto value = json::parse(text);
  if (!value) {
    check(!event);
    return 0;
  }
  const auto expected = reference(text, *value);
  check(event.has_value() == expected.has_value());
  if (!event) {
    check(!event.error().message.empty());
    return 0;
  }
  check(*event == *expected);
  const std::string written = event->to_json();
  const auto again = Event::from_json(written);
  check(again && *again == *event && again->to_json() == written);
  // Any bytes as a key and a signature: the check refuses them, it never fails otherwise.
  (void)event->verify();
  return 0;
}
