/*
 * Exercises the JSON file store through its four entry points. write_json_atomic replaces a file
 * whole through a temporary file. write_json_new stores only when nothing holds the name.
 * load_json reads and parses a size-bounded regular file. load_or_create_json calls its create and
 * write callbacks only for a missing file. Failures are sorted into JsonFileError kinds whose
 * messages name the path and the cause. Directory entry counts show that no temporary file is left
 * behind, whether a store succeeds or fails.
 */
#include "runtime/src/json_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "quillkit/debugrender/node.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::runtime::JsonFileError;
using quillfend::testing::entry_count;
using quillfend::testing::read_file;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;
namespace fs = std::filesystem;

// Smallest parsed value: only the name member, empty when the JSON lacks it.
struct Record {
  std::string name;
};

// Parser callback for the load functions; a JSON error is passed up so the store can report it as
// FileParse with its position.
std::expected<Record, quillkit::json::Error> parse_record(std::string_view text) {
  auto value = quillkit::json::parse(text);
  if (!value) return std::unexpected(value.error());
  return Record{value->find("name") ? value->find("name")->as_string() : ""};
}

// True only for a failed result whose error kind is Variant; a success never matches.
template <class Variant>
bool holds(const std::expected<quillfend::runtime::JsonFile<Record>, JsonFileError>& result) {
  return !result && std::holds_alternative<Variant>(result.error().kind);
}

TEST(JsonFileStore, WritesIntoMissingDirectoriesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "record.json";
  // Both parent directories are missing and must be created; the file must also get mode 0600.
  ASSERT_TRUE(quillfend::runtime::write_json_atomic(target, R"({"name":"x"})", fs::perms(0600)));
  EXPECT_EQ(read_file(target), R"({"name":"x"})");
  // A single entry means the temporary file used for the replace is gone.
  EXPECT_EQ(entry_count(target.parent_path()), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masking with 0777 compares only the permission bits, not the file-type bits of st_mode.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(JsonFileStore, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const fs::path target = dir / "record.json";
  // The old content is longer than the new, so a write that only overwrote in place would leave a
  // tail behind.
  write_file(target, R"({"name":"a much longer old content"})");
  ASSERT_TRUE(quillfend::runtime::write_json_atomic(target, R"({"name":"new"})"));
  EXPECT_EQ(read_file(target), R"({"name":"new"})");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, BareFileNameIsWrittenInTheCurrentDirectory) {
  TempDir dir;
  // The target has no parent path, so it must resolve against the current directory, here the
  // temporary one.
  quillfend::testing::ScopedChdir here(dir.path());
  ASSERT_TRUE(quillfend::runtime::write_json_atomic("identity.json", "{}"));
  EXPECT_EQ(read_file(dir / "identity.json"), "{}");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "taken";
  fs::create_directories(target / "inside");  // a non-empty directory cannot be renamed over
  const auto result = quillfend::runtime::write_json_atomic(target, "{}");
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<JsonFileError::Persist>(result.error().kind));
  EXPECT_TRUE(result.error().message().starts_with("Failed to persist JSON file to disk: "));
  // The directory and its content survive, and the single entry shows the temporary file was
  // removed after the failed rename.
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, LoadFailuresNameTheirCause) {
  TempDir dir;
  const fs::path missing = dir / "missing.json";
  // A missing file is its own kind, separate from FileOpen, so callers can tell absent from
  // unreadable.
  const auto not_found = quillfend::runtime::load_json<Record>(missing, parse_record);
  ASSERT_TRUE(holds<JsonFileError::NotFound>(not_found));
  EXPECT_EQ(not_found.error().message(), "JSON file does not exist at " + missing.string());

  // A directory given as the path exists but is not a file, so it fails as FileOpen rather than
  // NotFound.
  EXPECT_TRUE(holds<JsonFileError::FileOpen>(
      quillfend::runtime::load_json<Record>(dir.path(), parse_record)));

  const fs::path trailing = dir / "trailing.json";
  // Valid JSON followed by extra text fails the parse; column 14 is the x after the space.
  write_file(trailing, R"({"name":"a"} x)");
  const auto parse = quillfend::runtime::load_json<Record>(trailing, parse_record);
  ASSERT_TRUE(holds<JsonFileError::FileParse>(parse));
  EXPECT_EQ(parse.error().message(), "Failed to parse JSON at " + trailing.string() +
                                         ": trailing characters at line 1 column 14");
}

TEST(JsonFileStore, LoadsALargeFileWhole) {
  TempDir dir;
  const fs::path target = dir / "large.json";
  // A 100000-character name, well under the size bound, must come back intact.
  const std::string name(100'000, 'n');
  write_file(target, R"({"name":")" + name + R"("})");
  const auto loaded = quillfend::runtime::load_json<Record>(target, parse_record);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value.name, name);
  // The result also carries the path it was loaded from.
  EXPECT_EQ(loaded->path, target);
}

TEST(JsonFileStore, CreateRunsOnlyForAMissingFile) {
  TempDir dir;
  const fs::path target = dir / "created.json";
  int created = 0;
  // Counts calls, so the second load can show that create ran only once.
  auto create = [&] {
    ++created;
    return Record{"fresh"};
  };
  auto write = [](const Record& r) { return R"({"name":")" + r.name + R"("})"; };
  auto first = quillfend::runtime::load_or_create_json<Record>(target, parse_record, create, write);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value.name, "fresh");
  // The file now exists, so this load parses it instead of calling create.
  auto second =
      quillfend::runtime::load_or_create_json<Record>(target, parse_record, create, write);
  ASSERT_TRUE(second);
  EXPECT_EQ(created, 1);
}

TEST(JsonFileStore, CreateWhoseDirectoryCannotBeMadeFailsWithIo) {
  TempDir dir;
  write_file(dir / "file", "not a directory");
  // A regular file stands where a directory is needed, so the parent directories cannot be made.
  const fs::path target = dir / "file" / "sub" / "created.json";
  bool created = false;
  const auto result = quillfend::runtime::load_or_create_json<Record>(
      target, parse_record,
      [&] {
        created = true;
        return Record{};
      },
      [](const Record&) { return std::string("{}"); });
  // create runs before the store is tried, so it is called even though storing then fails.
  EXPECT_TRUE(created);
  ASSERT_TRUE(holds<JsonFileError::Io>(result));
  EXPECT_TRUE(result.error().message().starts_with("I/O error during JSON write: "));
  // The failure leaves no file at the target.
  EXPECT_FALSE(fs::exists(target));
}

TEST(JsonFileStore, WriteNewNeverReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "record.json";
  const auto first = quillfend::runtime::write_json_new(target, R"({"name":"first"})");
  ASSERT_TRUE(first);
  // Stored means this call created the file; a later AlreadyThere is still a success, and the
  // first content stays.
  EXPECT_EQ(*first, quillfend::runtime::Placed::Stored);
  const auto second = quillfend::runtime::write_json_new(target, R"({"name":"second"})");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, quillfend::runtime::Placed::AlreadyThere);
  EXPECT_EQ(read_file(target), R"({"name":"first"})");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// A link to nothing makes the path look missing, yet it holds the name: the store fails rather
// than report a file that it cannot read.
TEST(JsonFileStore, WriteNewOverALinkToNothingFailsAndKeepsTheLink) {
  TempDir dir;
  const fs::path target = dir / "record.json";
  fs::create_symlink(dir / "nowhere", target);
  const auto result = quillfend::runtime::write_json_new(target, "{}");
  ASSERT_FALSE(result);
  EXPECT_TRUE(std::holds_alternative<JsonFileError::Persist>(result.error().kind));
  // The dangling link itself must remain, not be replaced by a regular file.
  EXPECT_TRUE(fs::is_symlink(target));
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

// The create operation stores a file itself, as a second process racing this one would between
// the check for the file and the store of the new one.
TEST(JsonFileStore, CreateThatFindsAFileStoredMeanwhileKeepsAndLoadsIt) {
  TempDir dir;
  const fs::path target = dir / "created.json";
  int meanwhile = 0;
  auto create = [&] {
    write_file(target, R"({"name":"other"})");
    return Record{"mine"};
  };
  auto write = [](const Record& r) { return R"({"name":")" + r.name + R"("})"; };
  // The extra callback runs when the store finds that a file appeared between its check and its
  // store; that file is then loaded in place of the created record.
  const auto loaded = quillfend::runtime::load_or_create_json<Record>(target, parse_record, create,
                                                                      write, [&] { ++meanwhile; });
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value.name, "other");
  EXPECT_EQ(meanwhile, 1);
  // The created record is never written over the file that appeared meanwhile.
  EXPECT_EQ(read_file(target), R"({"name":"other"})");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, OnlyARegularFileWithinTheBoundIsRead) {
  TempDir dir;
  // A FIFO, a socket and a link to /dev/zero are not regular files, so each must be refused before
  // any read.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir / "socket").string();
  // sun_path has a fixed size and needs room for the terminating zero, which the value-initialised
  // address already holds.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  const std::size_t bound = quillfend::runtime::kMaxJsonFileBytes;
  // One byte over kMaxJsonFileBytes, which the expected message states as 1048576.
  write_file(dir / "large", std::string(bound + 1, ' '));

  const struct {
    fs::path path;
    std::string cause;
    std::string kind;
  } refused[] = {
      {dir / "fifo", "is a FIFO, not a regular file", "InvalidInput"},
      {dir / "socket", "is a socket, not a regular file", "InvalidInput"},
      {dir / "zero", "is a character device, not a regular file", "InvalidInput"},
      {dir / "large", "is larger than 1048576 bytes", "FileTooLarge"},
  };
  for (const auto& entry : refused) {
    const auto result = quillfend::runtime::load_json<Record>(entry.path, parse_record);
    ASSERT_TRUE(holds<JsonFileError::FileOpen>(result)) << entry.path;
    EXPECT_EQ(result.error().message(),
              "Failed to open JSON file at " + entry.path.string() + ": " + entry.cause);
    const std::string rendering = quillkit::debugrender::render(result.error().debug_node());
    // The debug rendering must show the underlying error as a custom kind carrying the same cause
    // text, in nested pretty-printed form.
    EXPECT_NE(rendering.find("Custom {\n        kind: " + entry.kind + ",\n        error: \"" +
                             entry.cause + "\",\n"),
              std::string::npos)
        << rendering;
  }
  ::close(listener);

  // At the bound, and through a link, a file is still read.
  const std::string record = R"({"name":"n"})";
  // Padded with spaces to exactly the bound, so the limit is inclusive; reading through the link
  // shows that the type check follows the link to the regular file.
  write_file(dir / "full", record + std::string(bound - record.size(), ' '));
  fs::create_symlink(dir / "full", dir / "link");
  const auto full = quillfend::runtime::load_json<Record>(dir / "link", parse_record);
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->value.name, "n");
}

}  // namespace
