/*
 * Turns a path into a parsed settings tree: locate settles the absolute path and format,
 * read_whole reads through an owned descriptor under a size cap, load rejects invalid UTF-8, and
 * parse hands the text to the format's reader through read_tree. parse then requires a table at
 * the top level. Every failure comes back as a LoadError text, and load stops at the first.
 */
#include "quillkit/settings/loader.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "quillkit/posix/fd.hpp"
#include "quillkit/settings/mapping.hpp"
#include "quillkit/utf8/utf8.hpp"
#include "tree.hpp"

namespace quillkit::settings {
namespace {

namespace fs = std::filesystem;

// An I/O failure as its text and number, the way messages show operating-system errors.
LoadError os_error(int code) {
  return LoadError(fmt::format("{} (os error {})", std::generic_category().message(code), code));
}

std::expected<fs::path, LoadError> current_directory() {
  std::error_code error;
  fs::path directory = fs::current_path(error);
  if (error) return std::unexpected(os_error(error.value()));
  return directory;
}

bool is_file(const fs::path& path) {
  std::error_code ignored;
  // Errors are dropped: a path that cannot be checked counts as no file, so locate goes on to the
  // candidates or to "not found".
  return fs::is_regular_file(path, ignored);
}

// The text after the last dot of the file name; a name that only starts with a dot has none.
std::string extension_of(const fs::path& path) {
  std::string extension = path.filename().extension().string();
  // For "app.prod.toml" this gives "toml"; the extension's leading dot is cut off.
  return extension.empty() ? extension : extension.substr(1);
}

LoadError too_large() {
  return LoadError(
      fmt::format("file is larger than the {} bytes a settings file may hold", kMaxFileSize));
}

// Reads at most kMaxFileSize bytes; the size is checked up front and again while reading,
// since the file may grow in between.
std::expected<std::string, LoadError> read_whole(const fs::path& path) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec; Fd closes it on every return
  // below.
  const quillkit::posix::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(os_error(errno));
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(os_error(errno));
  if (static_cast<std::uintmax_t>(status.st_size) > kMaxFileSize) {
    return std::unexpected(too_large());
  }
  // One byte more than the reported size, so reading exactly that much leaves room and the next
  // read returns 0 to confirm the end; a file that grew fills the buffer instead.
  std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t length = 0;
  for (;;) {
    if (length == text.size()) {
      // A full buffer already past the limit (kMaxFileSize + 1 bytes) means the file holds more
      // than the limit; otherwise the buffer doubles, capped at that size.
      if (text.size() > kMaxFileSize) return std::unexpected(too_large());
      text.resize(std::min(text.size() * 2, kMaxFileSize + 1));
    }
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error(errno));
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  text.resize(length);
  return text;
}

detail::ReadResult read_tree(std::string_view text, Format format) {
  switch (format) {
    case Format::Toml:
      return detail::read_toml(text);
    case Format::Json:
      return detail::read_json(text);
    case Format::Yaml:
      return detail::read_yaml(text);
    case Format::Ini:
      return detail::read_ini(text);
    case Format::Json5:
      return detail::read_json5(text);
  }
  // Reached only for a value outside the five enumerators that the switch covers.
  return std::unexpected("unknown format");
}

}  // namespace

std::expected<Located, LoadError> locate(std::string_view path) {
  fs::path given(path);
  fs::path joined = given;
  if (!given.is_absolute()) {
    auto directory = current_directory();
    if (!directory) return std::unexpected(directory.error());
    joined = *directory / given;
  }
  // An existing file must carry a registered extension and no candidates are tried: with
  // settings.txt present, settings.txt.toml is never looked at.
  if (is_file(joined)) {
    const auto format = format_for_extension(extension_of(joined));
    if (!format) {
      return std::unexpected(LoadError(fmt::format(
          "configuration file \"{}\" is not of a registered file format", joined.string())));
    }
    return Located{std::move(joined), *format};
  }
  // Extensions are appended, not substituted: "app" tries app.toml, app.json, app.yaml, app.yml,
  // app.ini and app.json5 in turn, and "app.prod" tries app.prod.toml first.
  for (const auto& extension : registered_extensions()) {
    fs::path candidate = joined;
    candidate += '.';
    candidate += extension.name;
    if (is_file(candidate)) return Located{std::move(candidate), extension.format};
  }
  return std::unexpected(LoadError(fmt::format("configuration file \"{}\" not found", path)));
}

// Example: with the current directory /srv/app, /srv/app/conf/s.toml shows as conf/s.toml; the
// directory itself leaves an empty relative path and shows in full.
std::string display_path(const fs::path& path) {
  std::error_code error;
  const fs::path directory = fs::current_path(error);
  if (error || directory.empty()) return path.string();
  // A component-wise prefix test: /srv/app must not count as inside /srv/ap.
  auto inside = path.begin();
  for (auto part = directory.begin(); part != directory.end(); ++part, ++inside) {
    if (part->empty() && std::next(part) == directory.end()) break;  // a trailing slash
    if (inside == path.end() || *inside != *part) return path.string();
  }
  fs::path relative;
  for (; inside != path.end(); ++inside)
    relative /= *inside;
  return relative.empty() ? path.string() : relative.string();
}

std::expected<json::Value, LoadError> parse(std::string_view text, Format format,
                                            std::string_view origin) {
  auto tree = read_tree(text, format);
  if (!tree) return std::unexpected(LoadError(fmt::format("{} in {}", tree.error(), origin)));
  // A reader giving the empty value, as for an empty document, yields an empty table.
  if (tree->is_null()) return json::Value(json::Object{});
  if (!tree->is_object()) {
    // Example: a JSON file holding [1, 2] fails as "invalid type: sequence, expected a map in"
    // followed by the origin.
    return std::unexpected(
        LoadError(fmt::format("invalid type: {}, expected a map in {}", describe(*tree), origin)));
  }
  return *std::move(tree);
}

std::expected<Document, LoadError> load(std::string_view path) {
  auto located = locate(path);
  if (!located) return std::unexpected(located.error());
  auto text = read_whole(located->path);
  if (!text) return std::unexpected(text.error());
  // Checked before parsing, so the readers see only valid UTF-8 when reached through load.
  if (const auto bad = utf8::find_invalid(*text)) {
    return std::unexpected(
        LoadError(fmt::format("stream did not contain valid UTF-8 (byte offset {})", *bad)));
  }
  // Worked out once and used both in parse errors and in the returned Document.
  std::string origin = display_path(located->path);
  auto root = parse(*text, located->format, origin);
  if (!root) return std::unexpected(root.error());
  return Document{std::move(*root), std::move(origin)};
}

}  // namespace quillkit::settings
