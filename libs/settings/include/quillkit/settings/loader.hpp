#pragma once

// Finding, reading and parsing a settings file into one tree of tables, lists and scalars.
//
// The tree is a json::Value: tables are objects, lists arrays, the empty value null, integers
// unsigned when not negative. Every table key is lower-cased while the tree is built; keys that
// become equal are merged when both hold tables, otherwise the later one wins.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"
#include "quillkit/settings/error.hpp"
#include "quillkit/settings/format.hpp"

namespace quillkit::settings {

// The largest file the loader reads; anything bigger is refused before it is read.
inline constexpr std::size_t kMaxFileSize = std::size_t{16} << 20;

struct Located {
  std::filesystem::path path;  // absolute: joined to the current directory when relative
  Format format;
};

// A relative path is joined to the current directory. A regular file there must carry a
// registered extension; otherwise each registered extension is tried appended to the whole
// name, in registered order, and the first regular file found is taken.
[[nodiscard]] std::expected<Located, LoadError> locate(std::string_view path);

// The path as messages show it: relative to the current directory when it lies inside it,
// otherwise as it stands.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

// Parses a whole text in its format. A syntax error becomes the parser's message followed by
// " in " and `origin`. The top level is always a table (an empty document gives an empty one).
[[nodiscard]] std::expected<json::Value, LoadError> parse(std::string_view text, Format format,
                                                          std::string_view origin);

struct Document {
  json::Value root;    // a table
  std::string origin;  // the file as messages name it
};

// locate, read the whole file as UTF-8 text and parse it.
[[nodiscard]] std::expected<Document, LoadError> load(std::string_view path);

}  // namespace quillkit::settings
