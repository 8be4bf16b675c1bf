/*
 * Splits a top-level array or object into the source slices of its elements or members with the
 * reader's step calls: open, a loop of next_element or next_key with colon and capture_raw, then
 * leave, end_array or end_object, and finish. A failure only ends the loop; the closing call then
 * places the recorded error, and finish refuses anything but white space after the value.
 */
#include "quillkit/json/reader.hpp"

namespace quillkit::json {

std::expected<std::vector<std::string_view>, Error> split_array_raw(std::string_view text) {
  Reader reader(text);
  std::vector<std::string_view> elements;
  if (!reader.open('[', "a sequence")) return std::unexpected(reader.error());
  bool ok = true;
  bool first = true;
  for (;;) {
    // next_element returns 1 for another element, 0 at the closing bracket and -1 after recording
    // a failure.
    const int next = reader.next_element(first);
    if (next <= 0) {
      ok = next == 0;
      break;
    }
    if (!reader.capture_raw(elements.emplace_back())) {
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
  if (!reader.open('{', "a map")) return std::unexpected(reader.error());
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
    if (!reader.colon() || !reader.capture_raw(member.raw)) {
      ok = false;
      break;
    }
  }
  reader.leave();
  if (!reader.end_object(ok) || !reader.finish()) return std::unexpected(reader.error());
  return members;
}

}  // namespace quillkit::json
