#include "quillfen/json/reader.hpp"

namespace quillfen::json {
namespace {

// Opens the outermost array or object of `text`, or fails as a read of `expecting` would.
bool open(Reader& reader, char bracket, std::string_view expecting) {
  const int c = reader.skip_ws();
  if (c == Reader::kEnd) return reader.fail_peek("EOF while parsing a value");
  if (c != bracket) return reader.invalid_type(expecting);
  if (!reader.enter()) return false;
  reader.eat();
  return true;
}

}  // namespace

std::expected<std::vector<std::string_view>, Error> split_array_raw(std::string_view text) {
  Reader reader(text);
  std::vector<std::string_view> elements;
  if (!open(reader, '[', "a sequence")) return std::unexpected(reader.error());
  bool ok = true;
  bool first = true;
  for (;;) {
    const int next = reader.next_element(first);
    if (next <= 0) {
      ok = next == 0;
      break;
    }
    if (!reader.capture_value(elements.emplace_back())) {
      ok = false;
      break;
    }
  }
  reader.leave();
  if (!reader.end_array(ok) || !reader.finish()) return std::unexpected(reader.error());
  return elements;
}

// Members keep their order, repeated keys included: which one counts is the caller's rule.
std::expected<std::vector<RawMember>, Error> split_object_raw(std::string_view text) {
  Reader reader(text);
  std::vector<RawMember> members;
  if (!open(reader, '{', "a map")) return std::unexpected(reader.error());
  bool ok = true;
  bool first = true;
  for (;;) {
    std::string_view key;
    const int next = reader.next_key(first, key);
    if (next <= 0) {
      ok = next == 0;
      break;
    }
    RawMember& member = members.emplace_back();
    member.key = key;
    if (!reader.colon() || !reader.capture_value(member.raw)) {
      ok = false;
      break;
    }
  }
  reader.leave();
  if (!reader.end_object(ok) || !reader.finish()) return std::unexpected(reader.error());
  return members;
}

}  // namespace quillfen::json
