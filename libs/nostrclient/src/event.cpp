#include "quillfen/nostrclient/event.hpp"

#include <charconv>

#include "json_text.hpp"
#include "sha256.hpp"

namespace quillfen::nostrclient {
namespace {

void append_number(std::string& out, std::uint64_t n) {
  char buf[20];
  const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  out.append(buf, end);
}

void append_hex_string(std::string& out, std::span<const std::uint8_t> bytes) {
  out += '"';
  append_hex(out, bytes);
  out += '"';
}

void append_tags(std::string& out, const Tags& tags) {
  out += '[';
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t j = 0; j < tags[i].size(); ++j) {
      if (j) out += ',';
      detail::append_json_string(out, tags[i][j]);
    }
    out += ']';
  }
  out += ']';
}

std::size_t estimated_size(const Tags& tags, std::string_view content) {
  std::size_t size = 300 + content.size();
  for (const Tag& tag : tags) {
    for (const std::string& text : tag)
      size += text.size() + 3;
  }
  return size;
}

}  // namespace

std::optional<EventId> EventId::from_hex(std::string_view text) {
  EventId id;
  if (!decode_hex(text, id.bytes)) return std::nullopt;
  return id;
}

std::string_view to_string(EventCheckError error) {
  switch (error) {
    case EventCheckError::id_mismatch:
      return "event id does not match its content";
    case EventCheckError::invalid_signature:
      return "invalid event signature";
  }
  return "invalid event";
}

EventId Event::compute_id(const PublicKey& pubkey, std::uint64_t created_at, std::uint16_t kind,
                          const Tags& tags, std::string_view content) {
  std::string text;
  text.reserve(estimated_size(tags, content));
  text += "[0,";
  append_hex_string(text, pubkey.bytes);
  text += ',';
  append_number(text, created_at);
  text += ',';
  append_number(text, kind);
  text += ',';
  append_tags(text, tags);
  text += ',';
  detail::append_json_string(text, content);
  text += ']';
  EventId id;
  id.bytes = detail::sha256(text);
  return id;
}

std::expected<void, EventCheckError> Event::verify() const {
  if (compute_id(pubkey, created_at, kind, tags, content) != id) {
    return std::unexpected(EventCheckError::id_mismatch);
  }
  if (!verify_signature(pubkey, id.bytes, sig)) {
    return std::unexpected(EventCheckError::invalid_signature);
  }
  return {};
}

std::string Event::to_json() const {
  std::string out;
  out.reserve(estimated_size(tags, content) + 200);
  append_json(out);
  return out;
}

void Event::append_json(std::string& out) const {
  out += "{\"id\":";
  append_hex_string(out, id.bytes);
  out += ",\"pubkey\":";
  append_hex_string(out, pubkey.bytes);
  out += ",\"created_at\":";
  append_number(out, created_at);
  out += ",\"kind\":";
  append_number(out, kind);
  out += ",\"tags\":";
  append_tags(out, tags);
  out += ",\"content\":";
  detail::append_json_string(out, content);
  out += ",\"sig\":";
  append_hex_string(out, sig.bytes);
  out += '}';
}

}  // namespace quillfen::nostrclient
