#include "quillkit/nostrclient/log.hpp"

namespace quillkit::nostrclient::log {

void set_sink(const Sink* sink) {
  detail::installed.store(sink, std::memory_order_release);
}

std::string clip(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t end = limit;
  // Back to the first byte of the character that would be cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  std::string clipped(text.substr(0, end));
  clipped += "...";
  return clipped;
}

}  // namespace quillkit::nostrclient::log
