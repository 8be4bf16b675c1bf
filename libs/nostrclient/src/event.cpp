#include "quillkit/nostrclient/event.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

#include "quillkit/json/value.hpp"
#include "sha256.hpp"

namespace quillkit::nostrclient {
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

// `write_string` writes each text of a tag, quoted, into `out` (or passes `out` on by pieces).
template <typename WriteString>
void append_tags(std::string& out, const Tags& tags, WriteString write_string) {
  out += '[';
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t j = 0; j < tags[i].size(); ++j) {
      if (j) out += ',';
      write_string(tags[i][j]);
    }
    out += ']';
  }
  out += ']';
}

void append_tags(std::string& out, const Tags& tags) {
  append_tags(out, tags, [&](std::string_view text) { json::write_string(out, text); });
}

std::size_t estimated_size(const Tags& tags, std::string_view content) {
  std::size_t size = 300 + content.size();
  for (const Tag& tag : tags) {
    for (const std::string& text : tag)
      size += text.size() + 3;
  }
  return size;
}

// The text an id is hashed over, its strings in the JSON writer's standard form: relays and
// other clients compute ids so, and writing the remaining control characters raw, as a literal
// reading of NIP-01 suggests, gives ids that the network refuses as forged. It is passed to
// SHA-256 a piece at a time once it is larger than one: the id of an event of many megabytes
// then costs a piece of memory, not one more copy of the event. A smaller text is hashed whole,
// as one piece.
class IdText {
 public:
  explicit IdText(std::size_t estimate) { text_.reserve(std::min(estimate, 2 * kPiece)); }

  [[nodiscard]] std::string& text() { return text_; }

  // In slices of an eighth of a piece: escaped, a slice grows at most sixfold, so the text never
  // outgrows the two pieces reserved for it.
  void append_string(std::string_view s) {
    text_ += '"';
    for (std::size_t at = 0; at < s.size(); at += kSlice) {
      json::write_escaped(text_, s.substr(at, kSlice));
      if (text_.size() >= kPiece) hash_piece();
    }
    text_ += '"';
  }

  [[nodiscard]] EventId finish() {
    EventId id;
    if (!hash_) {
      id.bytes = detail::sha256(text_);
      return id;
    }
    hash_->update(text_);
    id.bytes = hash_->finish();
    return id;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kSlice = kPiece / 8;

  void hash_piece() {
    if (!hash_) hash_.emplace();
    hash_->update(text_);
    text_.clear();
  }

  std::string text_;
  std::optional<detail::Sha256> hash_;
};

}  // namespace

std::optional<EventId> EventId::from_hex(std::string_view text) {
  EventId id;
  if (!decode_hex(text, id.bytes)) return std::nullopt;
  return id;
}

std::string_view to_string(EventCheckError error) {
  switch (error) {
    case EventCheckError::IdMismatch:
      return "event id does not match its content";
    case EventCheckError::InvalidSignature:
      return "invalid event signature";
  }
  return "invalid event";
}

EventId Event::compute_id(const PublicKey& pubkey, std::uint64_t created_at, std::uint16_t kind,
                          const Tags& tags, std::string_view content) {
  IdText id(estimated_size(tags, content));
  std::string& text = id.text();
  text += "[0,";
  append_hex_string(text, pubkey.bytes);
  text += ',';
  append_number(text, created_at);
  text += ',';
  append_number(text, kind);
  text += ',';
  append_tags(text, tags, [&](std::string_view s) { id.append_string(s); });
  text += ',';
  id.append_string(content);
  text += ']';
  return id.finish();
}

std::expected<void, EventCheckError> Event::verify() const {
  if (compute_id(pubkey, created_at, kind, tags, content) != id) {
    return std::unexpected(EventCheckError::IdMismatch);
  }
  if (!verify_signature(pubkey, id.bytes, sig)) {
    return std::unexpected(EventCheckError::InvalidSignature);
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
  json::write_string(out, content);
  out += ",\"sig\":";
  append_hex_string(out, sig.bytes);
  out += '}';
}

}  // namespace quillkit::nostrclient
