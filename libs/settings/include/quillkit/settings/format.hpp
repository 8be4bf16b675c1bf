#pragma once

// The file formats the loader reads, each registered under its file extensions.

#include <optional>
#include <span>
#include <string_view>

namespace quillkit::settings {

enum class Format { Toml, Json, Yaml, Ini, Json5 };

struct Extension {
  std::string_view name;  // without the dot
  Format format;
};

// Every registered extension in the order the candidate search tries them.
[[nodiscard]] std::span<const Extension> registered_extensions();

// The format registered under an extension; the comparison is exact, so case matters.
[[nodiscard]] std::optional<Format> format_for_extension(std::string_view extension);

}  // namespace quillkit::settings
