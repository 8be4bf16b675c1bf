#pragma once

// The settings loader's error: one text, shown as it stands (a missing file, an unknown format,
// a syntax error with its place, a typed-mapping fault).

#include <string>
#include <utility>

namespace quillkit::settings {

class LoadError {
 public:
  explicit LoadError(std::string message) : message_(std::move(message)) {}

  [[nodiscard]] const std::string& message() const { return message_; }

  friend bool operator==(const LoadError&, const LoadError&) = default;

 private:
  std::string message_;
};

}  // namespace quillkit::settings
