#pragma once

// What the library can tell of its relays while it works: connections made and lost, reconnect
// waits, messages a relay refused, events dropped because they do not verify. The library only
// reports; where the records go is the user's choice, through a sink it installs. Without a
// sink nothing is reported and nothing is built.
//
//   const quillkit::nostrclient::log::Sink sink{.enabled = wants, .write = forward};
//   quillkit::nostrclient::log::set_sink(&sink);
//
// Records are at debug level or more verbose: the library's outcomes reach its user through
// return values, and the records only tell how they came about. A record's text is built only
// once the sink has said that it wants it. No record ever holds key material.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace quillkit::nostrclient::log {

// From the least to the most verbose.
enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

// Where a record comes from: the connections to relays, and the fetches over them.
inline constexpr std::string_view kRelayTarget = "quillkit_nostrclient::relay";
inline constexpr std::string_view kFetchTarget = "quillkit_nostrclient::fetch";

struct Sink {
  // Whether records of this level and target are wanted; asked before a record is built.
  bool (*enabled)(Level level, std::string_view target) = nullptr;
  // Takes one record. Called on whichever thread the library works on, so it must be safe on
  // any thread and must not wait long.
  void (*write)(Level level, std::string_view target, std::string_view message) = nullptr;
};

// Makes `sink` the destination of every record from now on; nullptr stops reporting. The sink
// must outlive every client of the library.
void set_sink(const Sink* sink);

namespace detail {
inline std::atomic<const Sink*> installed{nullptr};
}  // namespace detail

// Builds the record with `message()` (returning std::string) only when the sink wants it.
template <class Message>
void record(Level level, std::string_view target, Message&& message) {
  const Sink* sink = detail::installed.load(std::memory_order_acquire);
  if (sink == nullptr || !sink->enabled(level, target)) return;
  const std::string text = std::forward<Message>(message)();
  sink->write(level, target, text);
}

template <class Message>
void debug(std::string_view target, Message&& message) {
  record(Level::Debug, target, std::forward<Message>(message));
}

template <class Message>
void trace(std::string_view target, Message&& message) {
  record(Level::Trace, target, std::forward<Message>(message));
}

// A relay's own text in a record, cut after `limit` bytes at a character boundary and marked
// with "..." when cut: one reason may be as long as a whole message, megabytes.
[[nodiscard]] std::string clip(std::string_view text, std::size_t limit = 1024);

}  // namespace quillkit::nostrclient::log
