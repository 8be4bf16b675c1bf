#pragma once

// One record kept in one JSON file. Writes are atomic: a complete temporary file in the target's
// directory is flushed to disk and renamed over the target, so readers (and a crash) see either
// the old file or the new one, never half of one.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/json/value.hpp"
#include "quillkit/nostrclient/wipe.hpp"

namespace quillfend::runtime {

// An operating-system error as this module reports it: the code, or a text of its own
// ("too many temporary files exist") with its kind, and the temporary file it concerns, when
// there is one.
struct IoError {
  std::error_code code;
  std::string custom_message;
  std::optional<std::filesystem::path> path;
  std::string_view custom_kind = "Other";  // a literal: the kind's name in the rendering

  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

struct JsonFileError {
  struct NotFound {
    std::filesystem::path path;
  };
  struct FileOpen {
    std::filesystem::path path;
    IoError error;
  };
  struct FileParse {
    std::filesystem::path path;
    quillkit::json::Error error;
  };
  struct Serialization {
    std::string error;
  };
  struct Io {
    IoError error;
  };
  struct Persist {
    IoError error;
  };
  std::variant<NotFound, FileOpen, FileParse, Serialization, Io, Persist> kind;

  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

template <class T>
struct JsonFile {
  T value;
  std::filesystem::path path;
};

// The largest file the store reads. A record file is small; the bound keeps a path that names
// something endless (a device, a file that keeps growing) from taking memory without limit.
inline constexpr std::size_t kMaxJsonFileBytes = 1024 * 1024;

// The whole text of the file at `path`: NotFound when its metadata cannot be read, FileOpen when
// it cannot be opened or read as a file. Only a regular file is read (symbolic links followed),
// at most kMaxJsonFileBytes of it: a directory, a FIFO, a device or a socket, or a larger
// file, is FileOpen at once, its cause saying which.
[[nodiscard]] std::expected<std::string, JsonFileError> read_json_file(
    const std::filesystem::path& path);

// Stores `content` at `path` atomically, replacing a file that is there; `mode` sets the new
// file's permission bits.
[[nodiscard]] std::expected<void, JsonFileError> write_json_atomic(
    const std::filesystem::path& path, std::string_view content,
    std::optional<std::filesystem::perms> mode = std::nullopt);

enum class Placed { Stored, AlreadyThere };

// Like write_json_atomic, but never replaces: when a file has appeared at `path` by the time
// the new one would be moved into place, nothing at `path` changes, the temporary file is
// removed, and the result is AlreadyThere.
[[nodiscard]] std::expected<Placed, JsonFileError> write_json_new(
    const std::filesystem::path& path, std::string_view content,
    std::optional<std::filesystem::perms> mode = std::nullopt);

// True when the metadata of `path` can be read, whatever kind of entry it is.
[[nodiscard]] bool path_present(const std::filesystem::path& path);

// `parse` reads the record from the text: std::expected<T, quillkit::json::Error>(string_view).
template <class T, class Parse>
[[nodiscard]] std::expected<JsonFile<T>, JsonFileError> load_json(const std::filesystem::path& path,
                                                                  Parse&& parse) {
  auto text = read_json_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = parse(std::string_view(*text));
  // The text may be a secret (the identity file holds the key): leave no copy behind.
  quillkit::nostrclient::wipe(*text);
  if (!value) return std::unexpected(JsonFileError{JsonFileError::FileParse{path, value.error()}});
  return JsonFile<T>{std::move(*value), path};
}

// Loads the file, or, only when it is missing, makes a record with `create`, writes it as
// compact JSON with `write` (std::string(const T&)) and mode 0600, and returns it once stored.
// The new file never replaces one that another writer stored meanwhile: then `created_meanwhile`
// is called, the made record is dropped and the other file is loaded, so that what is returned
// is always what is on disk.
template <class T, class Parse, class Create, class Write, class Meanwhile>
[[nodiscard]] std::expected<JsonFile<T>, JsonFileError> load_or_create_json(
    const std::filesystem::path& path, Parse&& parse, Create&& create, Write&& write,
    Meanwhile&& created_meanwhile) {
  if (path_present(path)) return load_json<T>(path, std::forward<Parse>(parse));
  T value = create();
  std::string content = write(value);
  constexpr auto kOwnerOnly =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  auto stored = write_json_new(path, content, kOwnerOnly);
  // The content may be a secret (the identity file holds the key): leave no copy behind.
  quillkit::nostrclient::wipe(content);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (*stored == Placed::AlreadyThere) {
    created_meanwhile();
    return load_json<T>(path, std::forward<Parse>(parse));
  }
  return JsonFile<T>{std::move(value), path};
}

template <class T, class Parse, class Create, class Write>
[[nodiscard]] std::expected<JsonFile<T>, JsonFileError> load_or_create_json(
    const std::filesystem::path& path, Parse&& parse, Create&& create, Write&& write) {
  return load_or_create_json<T>(path, std::forward<Parse>(parse), std::forward<Create>(create),
                                std::forward<Write>(write), [] {});
}

}  // namespace quillfend::runtime
