/*
 * Tests the settings loader's path and parse handling, each fixture test running in a fresh
 * temporary directory that is also the current directory. `locate` is checked for how it resolves
 * a name to an existing file and picks the format from the extension, including extensions it
 * adds. `display_path` is checked for when it shortens a path, and `load` for its read, size,
 * syntax, nesting and top-level errors. `parse` is checked for how it folds key case and merges
 * tables, and `describe` and `scalar_text` for how they render each JSON value kind.
 */
#include "quillkit/settings/loader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quillkit/settings/mapping.hpp"
#include "temp_dir.hpp"

namespace quillkit::settings {
namespace {

namespace fs = std::filesystem;
using testing::InTempDir;

// Relative names in these tests resolve against `dir()`, because the fixture changes into it
// before each test.
class Locate : public InTempDir {};

TEST_F(Locate, ExistingFileFormatFollowsItsExtension) {
  write("a.yml", "");
  write("a.json5", "");
  EXPECT_EQ(locate("a.yml")->format, Format::Yaml);
  EXPECT_EQ(locate("a.json5")->format, Format::Json5);
  EXPECT_EQ(locate("a.yml")->path, dir() / "a.yml");
  // An absolute path to the same file must give the same result as the bare name.
  EXPECT_EQ(locate((dir() / "a.yml").string())->path, dir() / "a.yml");
}

TEST_F(Locate, CandidateWithAddedExtension) {
  write("config.toml.json", "");
  const auto found = locate("config.toml");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, dir() / "config.toml.json");
  EXPECT_EQ(found->format, Format::Json);

  // The first extension in registered order wins; a directory is never a candidate.
  fs::create_directory("settings.toml");
  write("settings.yaml", "");
  write("settings.ini", "");
  EXPECT_EQ(locate("settings")->path, dir() / "settings.yaml");
}

TEST_F(Locate, UnregisteredExtensions) {
  // Extensions are matched case-sensitively, so `.TOML` is refused. A leading-dot name and a
  // trailing dot give no usable extension. The error names the absolute path, since the file
  // exists.
  for (const char* name : {"config.TOML", "daemon.conf", "noextension", ".toml", "config."}) {
    SCOPED_TRACE(name);
    write(name, "");
    const auto found = locate(name);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), "configuration file \"" + (dir() / name).string() +
                                           "\" is not of a registered file format");
  }
}

TEST_F(Locate, NotFoundNamesThePathAsGiven) {
  fs::create_directory("config.toml");  // a directory at the path is no file
  // Unlike the unregistered case, the not-found message repeats the path exactly as given, so
  // `./sub/../nothing` stays unnormalised.
  for (const char* name : {"config.toml", "./sub/../nothing"}) {
    const auto found = locate(name);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message(), fmt::format("configuration file \"{}\" not found", name));
  }
}

TEST_F(Locate, DisplayPathIsRelativeInsideTheCurrentDirectory) {
  EXPECT_EQ(display_path(dir() / "config.toml"), "config.toml");
  EXPECT_EQ(display_path(dir() / "sub" / "x.json"), "sub/x.json");
  // A sibling directory whose name merely starts with `dir()`'s name is not inside it, so the path
  // must be kept whole. This shows the check compares path components, not string prefixes.
  const fs::path sibling = dir().string() + "-other/config.toml";
  EXPECT_EQ(display_path(sibling), sibling.string());
  EXPECT_EQ(display_path("/elsewhere/config.toml"), "/elsewhere/config.toml");
}

class Load : public InTempDir {};

TEST_F(Load, ReadFailuresAreIoErrors) {
  // The invalid sequence starts after the 12-byte first line and the 5 bytes `x = "`, which is
  // where the expected offset of 17 comes from.
  write("bad.toml", "name = \"ok\"\nx = \"\xC3\x28\"\n");
  EXPECT_EQ(load("bad.toml").error().message(),
            "stream did not contain valid UTF-8 (byte offset 17)");

  // A file that opens but cannot be read, whoever runs the test.
  fs::create_symlink("/proc/self/mem", "unreadable.toml");
  EXPECT_EQ(load("unreadable.toml").error().message(), "Input/output error (os error 5)");

  write("huge.json", "");
  // The file is grown to one byte past the limit without writing content, and it must be refused
  // by its size.
  fs::resize_file("huge.json", kMaxFileSize + 1);
  EXPECT_EQ(load("huge.json").error().message(),
            "file is larger than the 16777216 bytes a settings file may hold");
}

TEST_F(Load, SyntaxErrorsNameTheFile) {
  const std::pair<const char*, const char*> files[] = {
      {"a.toml", "x = = 1\n"},   {"b.json", "{\"a\": }"}, {"c.yaml", "a: [1, 2\n"},
      {"d.ini", "[open\nx=1\n"}, {"e.json5", "{a: 1,,}"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    write(name, content);
    const auto loaded = load(name);
    ASSERT_FALSE(loaded.has_value());
    // Each format's parser wording differs, so only the common ` in <name>` suffix is asserted.
    EXPECT_TRUE(loaded.error().message().ends_with(std::string(" in ") + name))
        << loaded.error().message();
  }
}

TEST_F(Load, DeepNestingIsRefused) {
  const std::string deep(100000, '[');
  std::string dotted = "a";
  for (int i = 0; i < 100000; ++i)
    dotted += ".a";
  // Six inputs cover 100000 open brackets in four formats, 200 balanced brackets in TOML (still
  // refused) and a TOML dotted key of 100001 parts after a multi-line string closed by four
  // quotes.
  const std::pair<std::string, std::string> files[] = {
      {"a.toml", "x = " + deep},
      {"b.json", deep},
      {"c.yaml", "x: " + deep},
      {"d.json5", deep},
      {"e.toml", "x = " + std::string(200, '[') + std::string(200, ']')},
      {"f.toml", "x = \"\"\"q\"\"\"\"\n" + dotted + " = 1\n"},
  };
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    write(name, content);
    const auto loaded = load(name);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().message().ends_with(" in " + name)) << loaded.error().message();
  }
}

TEST_F(Load, TopLevelMustBeATable) {
  // A non-table root is refused with a type error, while an empty YAML file yields an empty object
  // rather than null.
  write("list.json", "[1]");
  EXPECT_EQ(load("list.json").error().message(),
            "invalid type: sequence, expected a map in list.json");
  write("empty.yaml", "");
  EXPECT_EQ(load("empty.yaml")->root, json::Value(json::Object{}));
}

TEST(Tree, KeysAreFoldedAndTablesMerged) {
  // Header and key case is folded, so `Config`, `config` and `CONFIG.Inner` merge into one
  // `config` table. The non-ASCII keys `ÄRGER` and `ärger` fold to the same key, leaving a single
  // entry.
  const auto root = parse(
      "[Config]\nLogs_Dir = 'a'\n[config]\nrpc_addr = 'b'\n[CONFIG.Inner]\nX = 1\n"
      "[metadata]\n\"ÄRGER\" = 1\n\"ärger\" = 2\n",
      Format::Toml, "t.toml");
  ASSERT_TRUE(root.has_value()) << root.error().message();
  const json::Value config = json::Object{{"logs_dir", json::Value("a")},
                                          {"rpc_addr", json::Value("b")},
                                          {"inner", json::Object{{"x", json::Value(1u)}}}};
  EXPECT_EQ(root->as_object().at("config"), config);
  const auto& metadata = root->as_object().at("metadata").as_object();
  ASSERT_EQ(metadata.size(), 1u);
  EXPECT_EQ(metadata.begin()->first, "ärger");
}

TEST(Mapping, DescribeAndText) {
  // Integral floats render as text without a fraction (2.0 gives "2", 1e20 gives all 21 digits).
  // Null, sequences and maps have no text form.
  const std::tuple<json::Value, std::string, std::optional<std::string>> cases[] = {
      {json::Value(), "null", std::nullopt},
      {json::Value(true), "boolean `true`", "true"},
      {json::Value(8080u), "integer `8080`", "8080"},
      {json::Value(-3), "integer `-3`", "-3"},
      {json::Value(1.5), "floating point `1.5`", "1.5"},
      {json::Value(2.0), "floating point `2.0`", "2"},
      {json::Value(1e20), "floating point `1e20`", "100000000000000000000"},
      {json::Value("a\"b"), "string \"a\\\"b\"", "a\"b"},
      {json::Value(json::Array{}), "sequence", std::nullopt},
      {json::Value(json::Object{}), "map", std::nullopt},
  };
  for (const auto& [value, described, text] : cases) {
    SCOPED_TRACE(described);
    EXPECT_EQ(describe(value), described);
    EXPECT_EQ(scalar_text(value), text);
  }
}

}  // namespace
}  // namespace quillkit::settings
