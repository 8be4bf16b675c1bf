// The Web Platform Tests' URL tables, read from the shared data folder: urltestdata.json (parsing
// with and without a base) and the "protocol" section of setters_tests.json.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"
#include "quillkit/url/url.hpp"

namespace quillkit::url {
namespace {

json::Value read_table(std::string_view name) {
  // The folder comes from the build's QUILLFEND_DATA_DIR definition, so the tables are read from
  // that folder rather than from the test's working directory.
  const std::string path = std::string(QUILLFEND_DATA_DIR) + "/wpt/" + std::string(name);
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto value = json::parse(text.str());
  if (!value) {
    // ADD_FAILURE records the parse error without stopping, and the default Value returned lets
    // each caller's shape assertions end its test.
    ADD_FAILURE() << path << ": " << value.error().to_string();
    return json::Value();
  }
  return std::move(*value);
}

std::string member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  // An absent or non-string member yields "", so an expected part missing from an entry must come
  // out empty to match.
  return value != nullptr && value->is_string() ? value->as_string() : std::string();
}

// A URL's parts under the names and in the forms that the tables use (those of the URL API).
std::string part(const Url& url, std::string_view name) {
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  auto prefixed = [](char prefix, std::optional<std::string_view> text) {
    // An absent or empty query or fragment both give "", and only text gets its prefix: query
    // "a=1" gives "?a=1", query "" gives "".
    return text && !text->empty() ? prefix + std::string(*text) : std::string();
  };
  if (name == "href") return url.href();
  if (name == "protocol") return std::string(url.scheme()) + ":";
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "hostname") return std::string(url.host());
  if (name == "port") return port;
  // The colon appears only with a port, so host "example.com" with port 8080 gives
  // "example.com:8080", and with no port just "example.com".
  if (name == "host") return std::string(url.host()) + (port.empty() ? "" : ":" + port);
  if (name == "pathname") return std::string(url.path());
  if (name == "search") return prefixed('?', url.query());
  if (name == "hash") return prefixed('#', url.fragment());
  // An unknown name returns a marker instead of "", so it cannot silently match an empty expected
  // value.
  return "(no such part)";
}

// `origin` is left out: the library does not compute origins.
constexpr std::string_view compared_parts[] = {"href",   "protocol", "username", "password",
                                               "host",   "hostname", "port",     "pathname",
                                               "search", "hash"};

TEST(WebPlatformTests, UrlTestData) {
  const json::Value table = read_table("urltestdata.json");
  ASSERT_TRUE(table.is_array());
  ASSERT_FALSE(table.as_array().empty());
  for (const json::Value& entry : table.as_array()) {
    // Only object entries are cases, and every other entry is skipped.
    if (!entry.is_object()) continue;  // comments between the cases
    const std::string input = member(entry, "input");
    const json::Value* base_text = entry.find("base");
    const bool has_base = base_text != nullptr && base_text->is_string();
    // Only the key's presence marks a failure case, whatever its value.
    const bool expect_failure = entry.find("failure") != nullptr;
    const std::string label = "input \"" + input + "\" base " +
                              (has_base ? "\"" + base_text->as_string() + "\"" : "null");

    std::optional<Url> base;
    if (has_base) {
      auto parsed = parse(base_text->as_string());
      if (!parsed) {
        // A base that fails to parse is acceptable only in a failure case, and the input is then
        // not parsed.
        EXPECT_TRUE(expect_failure) << label << ": the base does not parse";
        continue;
      }
      base = std::move(*parsed);
    }
    // The input is resolved against the base only when the entry supplies one as a string.
    const auto url = base ? parse(input, *base) : parse(input);
    if (expect_failure) {
      EXPECT_FALSE(url) << label << " gave " << url->href();
      continue;
    }
    // The message, including error(), is evaluated only when the assertion fails.
    ASSERT_TRUE(url) << label << " failed with " << url.error().message();
    // All ten parts are compared in every case, including parts the entry leaves out, which must
    // then be empty.
    for (std::string_view name : compared_parts) {
      EXPECT_EQ(part(*url, name), member(entry, name)) << label << ", part " << name;
    }
  }
}

TEST(WebPlatformTests, ProtocolSetter) {
  const json::Value table = read_table("setters_tests.json");
  const json::Value* cases = table.find("protocol");
  ASSERT_NE(cases, nullptr);
  ASSERT_TRUE(cases->is_array());
  for (const json::Value& entry : cases->as_array()) {
    const std::string href = member(entry, "href");
    const std::string new_value = member(entry, "new_value");
    auto url = parse(href);
    ASSERT_TRUE(url) << href;
    (void)url->set_scheme(new_value);
    const json::Value* expected = entry.find("expected");
    ASSERT_NE(expected, nullptr);
    // Only the parts the entry lists are compared, each expected value read as a string.
    for (const auto& [name, value] : expected->as_object()) {
      EXPECT_EQ(part(*url, name), value.as_string())
          << href << " with protocol \"" << new_value << "\", part " << name;
    }
  }
}

}  // namespace
}  // namespace quillkit::url
