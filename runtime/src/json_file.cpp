/*
 * Reads and writes small JSON files on a POSIX file system. Reading checks the entry's type and
 * size before and again after opening, then reads straight into one string capped at
 * kMaxJsonFileBytes, wiping each buffer it discards. Writing goes through store: a fresh temporary
 * file in the target's directory is written and fsynced, then renamed over the target or placed
 * only where nothing usable exists, and the directory is fsynced last. Failures come back as
 * JsonFileError variants carrying IoError values, each rendered as plain text by message() or as a
 * node by debug_node().
 */
#include "runtime/src/json_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>

#include "quillkit/debugrender/os_error.hpp"
#include "quillkit/posix/fd.hpp"
#include "runtime/src/write_all.hpp"

namespace quillfend::runtime {
namespace {

namespace dr = quillkit::debugrender;
namespace fs = std::filesystem;
namespace posix = quillkit::posix;

// Bounds the retries when a random temporary name is already taken; after this many EEXIST results
// store gives up with file_exists.
constexpr unsigned kTemporaryNameAttempts = 65536;

// No custom text, so message() falls back to the system text and the error number.
IoError errno_error(int value, std::optional<fs::path> path = std::nullopt) {
  return IoError{std::error_code(value, std::generic_category()), {}, std::move(path)};
}

// A custom IoError: its text, "is larger than N bytes", replaces the system message, and
// "FileTooLarge" is the kind shown in the debug node.
IoError too_large() {
  return IoError{std::make_error_code(std::errc::file_too_large),
                 "is larger than " + std::to_string(kMaxJsonFileBytes) + " bytes", std::nullopt,
                 "FileTooLarge"};
}

// The message is quoted; line and column go in as bare numbers.
dr::Node json_error_node(const quillkit::json::Error& error) {
  return dr::Node::record("Error", {{"message", dr::Node::quoted(error.message)},
                                    {"line", dr::Node::raw(std::to_string(error.line))},
                                    {"column", dr::Node::raw(std::to_string(error.column))}});
}

// ".tmp" and six characters from a 62-character alphabet, e.g. ".tmpQx3b9Z"; the generator is per
// thread and seeded once, so threads share no generator state.
std::string temporary_name() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i)
    name.push_back(kAlphabet[pick(generator)]);
  return name;
}

// The new name must survive a crash too, which needs the directory's entry on disk.
void sync_directory(const fs::path& directory) {
  // O_DIRECTORY makes a non-directory fail to open; a failed open or fsync is ignored, and the
  // placed file stays either way.
  const posix::Fd entries(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (entries.valid()) ::fsync(entries.get());
}

// Why an entry that is there is still no file to read, or nothing when it is one.
std::optional<IoError> refuse_unreadable(const struct stat& info) {
  // Every wrong-type refusal shares invalid_argument as its code; only the text tells them apart.
  auto custom = [](std::string text, std::string_view kind) {
    return IoError{std::make_error_code(std::errc::invalid_argument), std::move(text), std::nullopt,
                   kind};
  };
  if (S_ISREG(info.st_mode)) {
    // A file of exactly kMaxJsonFileBytes passes; one byte more is refused.
    if (static_cast<std::size_t>(info.st_size) > kMaxJsonFileBytes) return too_large();
    return std::nullopt;
  }
  // A directory gets the plain EISDIR error rather than a custom text.
  if (S_ISDIR(info.st_mode)) return errno_error(EISDIR);
  if (S_ISFIFO(info.st_mode)) return custom("is a FIFO, not a regular file", "InvalidInput");
  if (S_ISCHR(info.st_mode)) {
    return custom("is a character device, not a regular file", "InvalidInput");
  }
  if (S_ISBLK(info.st_mode)) return custom("is a block device, not a regular file", "InvalidInput");
  if (S_ISSOCK(info.st_mode)) return custom("is a socket, not a regular file", "InvalidInput");
  // Any other file type falls through to a generic refusal.
  return custom("is not a regular file", "InvalidInput");
}

// Replace overwrites whatever the target holds; KeepExisting never does.
enum class Placement { Replace, KeepExisting };

// Moves the finished temporary file to `path` without replacing what is there. EEXIST when
// something is. A file system that cannot rename that way gets a hard link instead, which
// never replaces either.
int place_new(const fs::path& temporary, const fs::path& path) {
  // With RENAME_NOREPLACE an existing target makes the rename fail with EEXIST, which store
  // inspects.
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Only EINVAL and ENOSYS lead to the link fallback; any other error, EEXIST included, goes back
  // unchanged.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // link fails with EEXIST on an existing target as well; after a successful link the temporary
  // name is removed, leaving the target's.
  if (::link(temporary.c_str(), path.c_str()) != 0) return errno;
  ::unlink(temporary.c_str());
  return 0;
}

std::expected<Placed, JsonFileError> store(const fs::path& path, std::string_view content,
                                           std::optional<fs::perms> mode, Placement placement) {
  // A bare file name has an empty parent, so the temporary is created in the current directory, on
  // the same file system as the target, which rename needs.
  fs::path directory = path.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code ignored;
  // A failure here is ignored: if the directory is still missing, the open below fails and reports
  // it.
  fs::create_directories(directory, ignored);

  // Without a mode the file starts from 0666, narrowed by the umask as for any new file.
  const mode_t bits = mode ? static_cast<mode_t>(*mode) : 0666;
  fs::path temporary;
  int fd = -1;
  // O_EXCL means each attempt claims only a name nobody holds; only EEXIST leads to another try.
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
    temporary = directory / temporary_name();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, bits);
    if (fd < 0 && errno != EEXIST) {
      return std::unexpected(JsonFileError{JsonFileError::Io{errno_error(errno)}});
    }
  }
  if (fd < 0) {
    return std::unexpected(
        JsonFileError{JsonFileError::Io{IoError{std::make_error_code(std::errc::file_exists),
                                                "too many temporary files exist", std::nullopt}}});
  }
  posix::Fd file(fd);
  // The process umask must not widen or narrow the mode asked for.
  if (mode) ::fchmod(file.get(), bits);

  // Each failure after the temporary exists unlinks it before returning the error.
  auto fail = [&](auto variant) {
    ::unlink(temporary.c_str());
    return std::unexpected(JsonFileError{std::move(variant)});
  };
  // The error names the temporary's path, since the target has not been touched yet.
  if (const auto error = write_all(file.get(), content)) {
    return fail(JsonFileError::Io{errno_error(error.value(), temporary)});
  }
  // The data must be on disk before the new name makes it visible, or a crash could leave the
  // target naming an empty or partial file.
  if (::fsync(file.get()) != 0) return fail(JsonFileError::Io{errno_error(errno, temporary)});
  // Replace renames over the target; otherwise EEXIST means AlreadyThere only when stat still
  // finds an entry, and the temporary is removed.
  if (placement == Placement::Replace) {
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      return fail(JsonFileError::Persist{errno_error(errno, temporary)});
    }
  } else if (const int error = place_new(temporary, path); error == EEXIST && path_present(path)) {
    ::unlink(temporary.c_str());
    // The existing file is kept as it was; nothing of the new content reaches it.
    return Placed::AlreadyThere;
  } else if (error != 0) {
    // EEXIST for an entry that cannot be read, such as a link to nothing, is no file to use.
    return fail(JsonFileError::Persist{errno_error(error, temporary)});
  }
  // Stored is returned only after the directory sync, so the new name is on disk as well as the
  // data.
  sync_directory(directory);
  file.close();
  return Placed::Stored;
}

}  // namespace

// A custom text stands alone; otherwise the system message and number, e.g. "No such file or
// directory (os error 2)", followed by the quoted path when one is set.
std::string IoError::message() const {
  std::string text = custom_message.empty()
                         ? code.message() + " (os error " + std::to_string(code.value()) + ")"
                         : custom_message;
  if (path) text += " at path " + dr::quote(path->string());
  return text;
}

// When a path is set, the Os or Custom node is nested inside a PathError record.
dr::Node IoError::debug_node() const {
  dr::Node inner = custom_message.empty()
                       ? dr::os_error(code)
                       : dr::Node::record("Custom", {{"kind", dr::Node::raw(custom_kind)},
                                                     {"error", dr::Node::quoted(custom_message)}});
  if (!path) return inner;
  return dr::Node::record("PathError",
                          {{"path", dr::Node::quoted(path->string())}, {"err", std::move(inner)}});
}

// One sentence per variant, naming the failed step and, for the variants that carry one, the path.
std::string JsonFileError::message() const {
  struct Text {
    std::string operator()(const NotFound& e) const {
      return "JSON file does not exist at " + e.path.string();
    }
    std::string operator()(const FileOpen& e) const {
      return "Failed to open JSON file at " + e.path.string() + ": " + e.error.message();
    }
    std::string operator()(const FileParse& e) const {
      return "Failed to parse JSON at " + e.path.string() + ": " + e.error.to_string();
    }
    std::string operator()(const Serialization& e) const {
      return "Failed to serialize JSON: " + e.error;
    }
    std::string operator()(const Io& e) const {
      return "I/O error during JSON write: " + e.error.message();
    }
    std::string operator()(const Persist& e) const {
      return "Failed to persist JSON file to disk: " + e.error.message();
    }
  };
  return std::visit(Text{}, kind);
}

// Mirrors message() variant by variant as tuples named after each variant; nested errors render
// through their own debug_node.
dr::Node JsonFileError::debug_node() const {
  struct Render {
    dr::Node operator()(const NotFound& e) const {
      return dr::Node::tuple("NotFound", {dr::Node::quoted(e.path.string())});
    }
    dr::Node operator()(const FileOpen& e) const {
      return dr::Node::tuple("FileOpen", {dr::Node::quoted(e.path.string()), e.error.debug_node()});
    }
    dr::Node operator()(const FileParse& e) const {
      return dr::Node::tuple("FileParse",
                             {dr::Node::quoted(e.path.string()), json_error_node(e.error)});
    }
    dr::Node operator()(const Serialization& e) const {
      return dr::Node::tuple("Serialization", {dr::Node::quoted(e.error)});
    }
    dr::Node operator()(const Io& e) const { return dr::Node::tuple("Io", {e.error.debug_node()}); }
    dr::Node operator()(const Persist& e) const {
      return dr::Node::tuple("Persist", {e.error.debug_node()});
    }
  };
  return std::visit(Render{}, kind);
}

// True for an entry of any type; stat follows links, so a link to nothing counts as absent.
bool path_present(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::expected<std::string, JsonFileError> read_json_file(const fs::path& path) {
  struct stat info {};
  // Any stat failure, not only ENOENT, is reported as NotFound.
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(JsonFileError{JsonFileError::NotFound{path}});
  }
  auto open_failure = [&](IoError error) {
    return std::unexpected(JsonFileError{JsonFileError::FileOpen{path, std::move(error)}});
  };
  // Judged before opening too: opening a FIFO waits for a writer, and opening a device can
  // have effects of its own.
  if (auto refused = refuse_unreadable(info)) return open_failure(std::move(*refused));

  // Non-blocking, in case a FIFO took the file's place since the check.
  const posix::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return open_failure(errno_error(errno));
  // The second check judges what was actually opened, since the entry may have changed after the
  // first stat.
  if (::fstat(file.get(), &info) != 0) return open_failure(errno_error(errno));
  if (auto refused = refuse_unreadable(info)) return open_failure(std::move(*refused));

  // Read straight into the text, sized from the file, so that no buffer and no outgrown
  // allocation keeps a copy of what may be a secret. One byte beyond the bound tells a file
  // that grew past it since fstat.
  const std::size_t bound = kMaxJsonFileBytes + 1;
  // One byte past the stat size, so the end shows as a zero-length read with no growth: a 100-byte
  // file gets 101 bytes and stops at length 100.
  std::string text(std::min(static_cast<std::size_t>(info.st_size) + 1, bound), '\0');
  std::size_t length = 0;
  for (;;) {
    // A full buffer means more data than expected: at the bound the file is refused, otherwise the
    // buffer doubles, up to the bound.
    if (length == text.size()) {
      if (text.size() == bound) {
        quillkit::nostrclient::wipe(text);
        return open_failure(too_large());
      }
      // Once its bytes are copied the old buffer is wiped, so the discarded allocation keeps no
      // copy.
      std::string larger(std::min(text.size() * 2, bound), '\0');
      std::copy_n(text.data(), length, larger.data());
      quillkit::nostrclient::wipe(text);
      text = std::move(larger);
    }
    const ssize_t got = ::read(file.get(), text.data() + length, text.size() - length);
    if (got < 0) {
      // Interrupted reads are simply retried.
      if (errno == EINTR) continue;
      // errno is saved before any further call can change it.
      const int error = errno;
      quillkit::nostrclient::wipe(text);
      return open_failure(errno_error(error));
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // Drops the unused tail, at least one byte, that told the end of the file apart from a full
  // buffer.
  text.resize(length);
  return text;
}

std::expected<void, JsonFileError> write_json_atomic(const fs::path& path, std::string_view content,
                                                     std::optional<fs::perms> mode) {
  // With Replace, store returns only Stored or an error, so the Placed value carries nothing for
  // the caller.
  auto stored = store(path, content, mode, Placement::Replace);
  if (!stored) return std::unexpected(std::move(stored.error()));
  return {};
}

// Creates the file only where no usable entry exists; AlreadyThere keeps the existing file and is
// not an error.
std::expected<Placed, JsonFileError> write_json_new(const fs::path& path, std::string_view content,
                                                    std::optional<fs::perms> mode) {
  return store(path, content, mode, Placement::KeepExisting);
}

}  // namespace quillfend::runtime
