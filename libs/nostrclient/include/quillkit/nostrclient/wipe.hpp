#pragma once

#include <cstddef>
#include <string>

namespace quillkit::nostrclient {

// Overwrites memory that held secrets in a way the compiler may not drop as a dead store.
void wipe(void* data, std::size_t size) noexcept;

// The text's bytes; its size stays.
inline void wipe(std::string& text) noexcept {
  wipe(text.data(), text.size());
}

}  // namespace quillkit::nostrclient
