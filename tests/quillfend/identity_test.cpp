/*
 * Drives identity loading and generation against real files in temporary directories, and tests
 * key-text parsing on its own. load_or_generate_identity either reads the key from an existing
 * JSON file, leaving it untouched, or, when allowed, writes a new one. Failures come back as an
 * IdentityError whose kind variant the helpers below test and unpack, with file failures kept as a
 * JsonFileError inside the Store case.
 */
#include "quillfend/src/identity.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "quillkit/debugrender/node.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using quillfend::IdentityError;
using quillfend::load_or_generate_identity;
using quillfend::parse_identity_keys;
using quillfend::runtime::JsonFileError;
using quillfend::testing::read_file;
using quillfend::testing::TempDir;
using quillfend::testing::write_file;
namespace fs = std::filesystem;

// The NIP-19 example key, in its three accepted spellings.
constexpr std::string_view kHex =
    "67dea2ed018072d675f5415ecfaed7d2597555e202d85b3d65ea4e58d2d92ffa";
constexpr std::string_view kHexUpper =
    "67DEA2ED018072D675F5415ECFAED7D2597555E202D85B3D65EA4E58D2D92FFA";
constexpr std::string_view kNsec =
    "nsec1vl029mgpspedva04g90vltkh6fvh240zqtv9k0t9af8935ke9laqsnlfe5";

template <class Variant>
bool holds(const IdentityError& error) {
  return std::holds_alternative<Variant>(error.kind);
}

// Precondition: the error holds the Store case; std::get throws bad_variant_access otherwise.
const JsonFileError& store_error(const IdentityError& error) {
  return std::get<IdentityError::Store>(error.kind).error;
}

TEST(Identity, MissingFileWithoutPermissionWritesNothing) {
  TempDir dir;
  // With no path given, the default identity.json is looked up relative to the current directory,
  // so the test first moves into the empty temp dir.
  quillfend::testing::ScopedChdir here(dir.path());
  const auto result = load_or_generate_identity(std::nullopt, false);
  ASSERT_FALSE(result);
  ASSERT_TRUE(holds<IdentityError::GenerationNotAllowed>(result.error()));
  EXPECT_EQ(result.error().message(),
            "identity file missing at identity.json and generation is not permitted (pass "
            "--allow-generate-identity)");
  EXPECT_EQ(quillkit::debugrender::render(result.error().debug_node()),
            "GenerationNotAllowed(\n    \"identity.json\",\n)");
  EXPECT_EQ(quillfend::testing::entry_count(dir.path()), 0u);
}

TEST(Identity, GeneratedFileIsCompactOwnerOnlyAndLoadedNextTime) {
  TempDir dir;
  const fs::path path = dir / "nested" / "identity.json";
  const auto generated = load_or_generate_identity(path, true);
  ASSERT_TRUE(generated);
  const std::string content = read_file(path);
  // 74 bytes: 8 for {"key":", 64 lowercase hex digits, and 2 for "}, with no spaces or newline.
  EXPECT_EQ(content.size(), 74u);
  EXPECT_TRUE(std::regex_match(content, std::regex(R"(\{"key":"[0-9a-f]{64}"\})")));
  EXPECT_EQ(content, R"({"key":")" + generated->value.key + R"("})");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Only the identity file sits in the new nested directory, so no temporary or leftover file
  // remains beside it.
  EXPECT_EQ(quillfend::testing::entry_count(path.parent_path()), 1u);

  const auto loaded = load_or_generate_identity(path, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value.key, generated->value.key);
  EXPECT_EQ(read_file(path), content);
  EXPECT_TRUE(parse_identity_keys(loaded->value.key));
}

TEST(Identity, ExistingFileIsLoadedUnchangedWithExtraMembersIgnored) {
  TempDir dir;
  const fs::path path = dir / "identity.json";
  // Upper-case hex, extra members and free formatting are all accepted. The key is returned as
  // written, not lowered, and the file is not rewritten.
  const std::string content =
      "{\"version\": 2,\n \"key\": \"" + std::string(kHexUpper) + "\", \"note\": {\"a\": [1]}}\n";
  write_file(path, content);
  const auto loaded = load_or_generate_identity(path, true);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->value.key, kHexUpper);
  EXPECT_EQ(read_file(path), content);
}

TEST(Identity, StoreFailuresKeepTheFileErrorInside) {
  TempDir dir;
  // Each message gives the parser's reason with line and column. In the third case {"key":"a"}
  // takes 11 columns and a space the 12th, so the second object starts at column 13.
  const std::pair<const char*, const char*> parse_cases[] = {
      {"garbage", "expected value at line 1 column 1"},
      {R"({"name":"x"})", "missing field `key` at line 1 column 12"},
      {R"({"key":"a"} {"key":"b"})", "trailing characters at line 1 column 13"},
  };
  for (const auto& [content, reason] : parse_cases) {
    const fs::path path = dir / "identity.json";
    write_file(path, content);
    const auto result = load_or_generate_identity(path, false);
    ASSERT_FALSE(result) << content;
    ASSERT_TRUE(holds<IdentityError::Store>(result.error())) << content;
    const auto& inner = store_error(result.error());
    ASSERT_TRUE(std::holds_alternative<JsonFileError::FileParse>(inner.kind)) << content;
    EXPECT_EQ(result.error().message(), "Failed to parse JSON at " + path.string() + ": " + reason);
  }

  fs::create_directory(dir / "identity-dir");
  // A directory at the path fails as FileOpen even with generation allowed, so it is never
  // replaced by a new file.
  const auto directory = load_or_generate_identity(dir / "identity-dir", true);
  ASSERT_FALSE(directory);
  EXPECT_TRUE(std::holds_alternative<JsonFileError::FileOpen>(store_error(directory.error()).kind));
}

TEST(Identity, KeyTextsThatParse) {
  const auto from_hex = parse_identity_keys(kHex);
  ASSERT_TRUE(from_hex);
  for (const auto text : {kHexUpper, kNsec}) {
    const auto keys = parse_identity_keys(text);
    ASSERT_TRUE(keys) << text;
    EXPECT_EQ(keys->public_key(), from_hex->public_key());
  }
}

TEST(Identity, BadKeysNeverShowTheirText) {
  const std::string zero(64, '0');
  const std::string marked = "SECRETMARKER" + std::string(52, 'a');
  const std::string order = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
  // Five texts that must be refused, the empty one included. Message and rendering are fixed
  // strings with none of the input in them, so a bad key's text never reaches output.
  for (const auto& text : {zero, marked, order, std::string("nsec1SECRETMARKER"), std::string()}) {
    const auto keys = parse_identity_keys(text);
    // The failure note shows only the length, never the text itself.
    ASSERT_FALSE(keys) << "case " << text.size();
    ASSERT_TRUE(holds<IdentityError::InvalidSecretKey>(keys.error()));
    EXPECT_EQ(keys.error().message(), "invalid secret key");
    EXPECT_EQ(quillkit::debugrender::render(keys.error().debug_node()), "InvalidSecretKey");
  }
}

}  // namespace
