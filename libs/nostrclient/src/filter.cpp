/*
 * Turns a Filter into the JSON object sent to relays, and tests an event against it locally. Each
 * field goes through append_list or append_number. Both skip empty sets and unset values, so only
 * present fields appear. Both put a comma before a field unless the last character written is the
 * opening brace.
 */
#include "quillkit/nostrclient/filter.hpp"

#include <string>

namespace quillkit::nostrclient {
namespace {

template <typename Set, typename Write>
void append_list(std::string& out, std::string_view name, const Set& set, Write write) {
  // An empty set writes nothing, so a field such as "ids":[] never appears. out must already hold
  // at least the opening brace, because back() is read.
  if (set.empty()) return;
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":[";
  bool first = true;
  for (const auto& item : set) {
    if (!first) out += ',';
    first = false;
    write(item);
  }
  out += ']';
}

void append_number(std::string& out, std::string_view name, std::optional<std::uint64_t> n) {
  if (!n) return;
  if (out.back() != '{') out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += std::to_string(*n);
}

}  // namespace

bool Filter::matches(const Event& event) const {
  // An empty set or unset bound accepts every event. since and until are inclusive, so an event
  // created exactly at since passes.
  return (ids.empty() || ids.contains(event.id)) &&
         (authors.empty() || authors.contains(event.pubkey)) &&
         (kinds.empty() || kinds.contains(event.kind)) && (!since || event.created_at >= *since) &&
         (!until || event.created_at <= *until);
}

std::string Filter::to_json() const {
  std::string out;
  // The 67 per id or author covers 64 hex digits, two quotes and a comma.
  out.reserve(32 + 67 * (ids.size() + authors.size()) + 7 * kinds.size());
  append_json(out);
  return out;
}

void Filter::append_json(std::string& out) const {
  const auto hex = [&out](const auto& value) {
    out += '"';
    append_hex(out, value.bytes);
    out += '"';
  };
  // Written first so that every field writer finds a non-empty string ending in '{' or in an
  // earlier field.
  out += '{';
  append_list(out, "ids", ids, hex);
  append_list(out, "authors", authors, hex);
  append_list(out, "kinds", kinds, [&out](std::uint16_t k) { out += std::to_string(k); });
  append_number(out, "since", since);
  append_number(out, "until", until);
  append_number(out, "limit", limit);
  out += '}';
}

}  // namespace quillkit::nostrclient
