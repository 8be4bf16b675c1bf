/*
 * Checks load_settings, which reads a settings file named relative to the fixture's temporary
 * directory and parses it in its format. It maps the result onto Settings: a metadata part with
 * optional named fields plus a custom table of other keys, and a config part of logs_dir, rpc_addr
 * and relays. The tests pin down which value types are accepted as text, how config may be given
 * as a three-element array, and the wording of each mapping error.
 */
#include <gtest/gtest.h>

#include <string>

#include "quillfend/src/settings.hpp"
#include "temp_dir.hpp"

namespace quillfend {
namespace {

using quillkit::settings::testing::InTempDir;
namespace json = quillkit::json;

class LoadSettings : public InTempDir {};

// about is 8080 in every file, so a number mapped to a text field becomes its decimal text.
// displayName is not a named field, so it lands in custom under its lower-cased key.
Settings expected_settings() {
  Settings settings;
  settings.metadata.name = "alice";
  settings.metadata.display_name = "Alice";
  settings.metadata.about = "8080";
  settings.metadata.custom = json::Object{{"displayname", json::Value("Al")}};
  settings.config = {"logs", "127.0.0.1:8080", {"wss://one.example", "wss://two.example"}};
  return settings;
}

TEST_F(LoadSettings, SameSettingsInEveryFormat) {
  // Letter case varies on purpose: keys match whatever case they are written in.
  const std::pair<const char*, const char*> files[] = {
      {"a.toml",
       "[Metadata]\nname = 'alice'\nDisplay_Name = 'Alice'\nabout = 8080\ndisplayName = 'Al'\n"
       "[config]\nLOGS_DIR = 'logs'\nrpc_addr = '127.0.0.1:8080'\n"
       "relays = ['wss://one.example', 'wss://two.example']\n"},
      {"b.json",
       R"({"metadata": {"name": "alice", "display_name": "Alice", "about": 8080,
           "displayName": "Al"},
           "Config": {"logs_dir": "logs", "rpc_addr": "127.0.0.1:8080",
           "relays": ["wss://one.example", "wss://two.example"]}})"},
      {"c.yaml",
       "metadata:\n  name: alice\n  display_name: Alice\n  about: 8080\n  displayName: Al\n"
       "config:\n  logs_dir: logs\n  rpc_addr: 127.0.0.1:8080\n  relays:\n"
       "    - wss://one.example\n    - wss://two.example\n"},
      {"d.ini",
       "[metadata]\nname = alice\ndisplay_name = Alice\nabout = 8080\ndisplayName = Al\n"
       "[CONFIG]\nlogs_dir = logs\nrpc_addr = 127.0.0.1:8080\n"
       "relays[] = wss://one.example\nrelays[] = wss://two.example\n"},
      {"e.json5",
       "// the same, with JSON5's freedoms\n{metadata: {name: 'alice', display_name: 'Alice',"
       " about: 0x1F90, displayName: 'Al',}, config: {logs_dir: 'logs', rpc_addr: "
       "'127.0.0.1:8080', relays: ['wss://one.example', 'wss://two.example',],},}"},
  };
  // Each format gets its own file. The JSON5 file writes about as 0x1F90, which is 8080, so it
  // also yields "8080".
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    write(name, content);
    const auto loaded = load_settings(name);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    EXPECT_EQ(*loaded, expected_settings());
  }
}

TEST_F(LoadSettings, LenientValues) {
  // Booleans and numbers in text fields become text, with 2.0 printed as "2". Other metadata keys
  // keep their full value in custom, the TOML date as text. Unknown config keys and other
  // top-level tables are dropped.
  write("config.toml",
        "[metadata]\nname = true\nabout = 1.5\nwebsite = 2.0\n"
        "extra = { list = [1, -2, 'x'], when = 1979-05-27T07:32:00Z }\n"
        "[config]\nlogs_dir = false\nrpc_addr = 8080\nrelays = []\nunused = 1\n"
        "[elsewhere]\nignored = true\n");
  const auto loaded = load_settings("config.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->metadata.name, "true");
  EXPECT_EQ(loaded->metadata.about, "1.5");
  EXPECT_EQ(loaded->metadata.website, "2");
  const json::Value extra =
      json::Object{{"list", json::Array{json::Value(1u), json::Value(-2), json::Value("x")}},
                   {"when", json::Value("1979-05-27T07:32:00Z")}};
  EXPECT_EQ(loaded->metadata.custom, (json::Object{{"extra", extra}}));
  EXPECT_EQ(loaded->config, (Configuration{"false", "8080", {}}));
}

TEST_F(LoadSettings, EmptyMetadataAndNullNamedFields) {
  // A null named field is left unset, while a null extra key is kept as null in custom. config
  // given as an array is read by position, and a fourth element is ignored.
  write("config.json",
        R"({"metadata": {"name": null, "other": null},
            "config": ["logs", "[::1]:9000", ["wss://r.example"], "ignored"]})");
  // Without an extension, the file written as config.json is still found.
  const auto loaded = load_settings("config");
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_FALSE(loaded->metadata.name.has_value());
  EXPECT_EQ(loaded->metadata.custom, (json::Object{{"other", json::Value()}}));
  EXPECT_EQ(loaded->config, (Configuration{"logs", "[::1]:9000", {"wss://r.example"}}));
}

TEST_F(LoadSettings, MappingErrors) {
  // The first missing field is reported in order: metadata, config, then logs_dir, rpc_addr and
  // relays. Type errors on a string field give the key path, with dots for tables and [n] for
  // positions, plus the file name; the other messages give neither.
  const std::string config = "[config]\nlogs_dir = 'l'\nrpc_addr = 'a'\nrelays = []\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "missing field `metadata`"},
      {"[config]\n", "missing field `metadata`"},
      {"[metadata]\n", "missing field `config`"},
      {"[metadata]\n[config]\nrelays = []\n", "missing field `logs_dir`"},
      {"[metadata]\n[config]\nlogs_dir = 'l'\nrelays = []\n", "missing field `rpc_addr`"},
      {"[metadata]\n[config]\nlogs_dir = 'l'\nrpc_addr = 'a'\n", "missing field `relays`"},
      {"metadata = 5\n" + config, "invalid type: integer `5`, expected struct Metadata"},
      {"[metadata]\nname = ['a']\n" + config,
       "invalid type: sequence, expected a string for key `metadata.name` in config.toml"},
      {"config = 'text'\n[metadata]\n",
       "invalid type: string \"text\", expected struct Configuration"},
      {"config = ['l', 'a']\n[metadata]\n",
       "invalid length 2, expected struct Configuration with 3 elements"},
      {"[metadata]\n[config]\nlogs_dir = {}\nrpc_addr = 'a'\nrelays = []\n",
       "invalid type: map, expected a string for key `config.logs_dir` in config.toml"},
      {"[metadata]\n[config]\nlogs_dir = 'l'\nrpc_addr = 'a'\nrelays = 'wss://r.example'\n",
       "invalid type: string \"wss://r.example\", expected a sequence"},
      {"[metadata]\n[config]\nlogs_dir = 'l'\nrpc_addr = 'a'\nrelays = ['wss://r', [1]]\n",
       "invalid type: sequence, expected a string for key `config.relays[1]` in config.toml"},
      {"config = ['l', 'a', [{}]]\n[metadata]\n",
       "invalid type: map, expected a string for key `config[2][0]` in config.toml"},
  };
  for (const auto& [content, message] : cases) {
    SCOPED_TRACE(content);
    write("config.toml", content);
    const auto loaded = load_settings("config.toml");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), message);
  }
}

TEST_F(LoadSettings, EmptyValueIsNoText) {
  // An empty YAML value is null, which a required text field rejects, unlike the optional name in
  // metadata.
  write("config.yaml", "metadata: {}\nconfig:\n  logs_dir:\n  rpc_addr: a\n  relays: []\n");
  const auto loaded = load_settings("config.yaml");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(),
            "invalid type: null, expected a string for key `config.logs_dir` in config.yaml");
}

}  // namespace
}  // namespace quillfend
