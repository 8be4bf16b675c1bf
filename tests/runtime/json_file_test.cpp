#include "runtime/src/json_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::runtime::JsonFileError;
using quillfend::testing::entry_count;
using quillfend::testing::read_file;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;
namespace fs = std::filesystem;

struct Record {
  std::string name;
};

std::expected<Record, quillfen::json::Error> parse_record(std::string_view text) {
  auto value = quillfen::json::parse(text);
  if (!value) return std::unexpected(value.error());
  return Record{value->find("name") ? value->find("name")->as_string() : ""};
}

template <class Variant>
bool holds(const std::expected<quillfend::runtime::JsonFile<Record>, JsonFileError>& result) {
  return !result && std::holds_alternative<Variant>(result.error().kind);
}

TEST(JsonFileStore, WritesIntoMissingDirectoriesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "a" / "b" / "record.json";
  ASSERT_TRUE(quillfend::runtime::write_json_atomic(target, R"({"name":"x"})", fs::perms(0600)));
  EXPECT_EQ(read_file(target), R"({"name":"x"})");
  EXPECT_EQ(entry_count(target.parent_path()), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(JsonFileStore, ReplacesAnExistingFileWhole) {
  TempDir dir;
  const fs::path target = dir / "record.json";
  write_file(target, R"({"name":"a much longer old content"})");
  ASSERT_TRUE(quillfend::runtime::write_json_atomic(target, R"({"name":"new"})"));
  EXPECT_EQ(read_file(target), R"({"name":"new"})");
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, BareFileNameIsWrittenInTheCurrentDirectory) {
  TempDir dir;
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
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(JsonFileStore, LoadFailuresNameTheirCause) {
  TempDir dir;
  const fs::path missing = dir / "missing.json";
  const auto not_found = quillfend::runtime::load_json<Record>(missing, parse_record);
  ASSERT_TRUE(holds<JsonFileError::NotFound>(not_found));
  EXPECT_EQ(not_found.error().message(), "JSON file does not exist at " + missing.string());

  EXPECT_TRUE(holds<JsonFileError::FileOpen>(
      quillfend::runtime::load_json<Record>(dir.path(), parse_record)));

  const fs::path trailing = dir / "trailing.json";
  write_file(trailing, R"({"name":"a"} x)");
  const auto parse = quillfend::runtime::load_json<Record>(trailing, parse_record);
  ASSERT_TRUE(holds<JsonFileError::FileParse>(parse));
  EXPECT_EQ(parse.error().message(), "Failed to parse JSON at " + trailing.string() +
                                         ": trailing characters at line 1 column 14");
}

TEST(JsonFileStore, LoadsALargeFileWhole) {
  TempDir dir;
  const fs::path target = dir / "large.json";
  const std::string name(100'000, 'n');
  write_file(target, R"({"name":")" + name + R"("})");
  const auto loaded = quillfend::runtime::load_json<Record>(target, parse_record);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value.name, name);
  EXPECT_EQ(loaded->path, target);
}

TEST(JsonFileStore, CreateRunsOnlyForAMissingFile) {
  TempDir dir;
  const fs::path target = dir / "created.json";
  int created = 0;
  auto create = [&] {
    ++created;
    return Record{"fresh"};
  };
  auto write = [](const Record& r) { return R"({"name":")" + r.name + R"("})"; };
  auto first = quillfend::runtime::load_or_create_json<Record>(target, parse_record, create, write);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value.name, "fresh");
  auto second =
      quillfend::runtime::load_or_create_json<Record>(target, parse_record, create, write);
  ASSERT_TRUE(second);
  EXPECT_EQ(created, 1);
}

TEST(JsonFileStore, CreateWhoseDirectoryCannotBeMadeFailsWithIo) {
  TempDir dir;
  write_file(dir / "file", "not a directory");
  const fs::path target = dir / "file" / "sub" / "created.json";
  bool created = false;
  const auto result = quillfend::runtime::load_or_create_json<Record>(
      target, parse_record,
      [&] {
        created = true;
        return Record{};
      },
      [](const Record&) { return std::string("{}"); });
  EXPECT_TRUE(created);
  ASSERT_TRUE(holds<JsonFileError::Io>(result));
  EXPECT_TRUE(result.error().message().starts_with("I/O error during JSON write: "));
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
