// INI through inih. Sections become tables and keys before the first section sit at the top
// level; every value is a text. INI has no lists, so a key written with "[]" after its name
// (relays[] = wss://...) adds one element to the list of that name each time it appears.

#include <fmt/format.h>
#include <ini.h>

#include <optional>

#include "tree.hpp"

namespace quillfen::settings::detail {
namespace {

// inih reads each line into a fixed buffer of this many bytes, its line break included, and
// splits longer lines silently; such lines are refused before inih sees them.
constexpr std::size_t inih_line_buffer = 200;

// The first line that inih cannot take whole, or that holds a NUL byte (which would end its
// input early), with the reason.
std::optional<std::string> unreadable_line(std::string_view text) {
  std::size_t number = 1;
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    const std::string_view line = text.substr(start, next - start);
    if (line.size() >= inih_line_buffer) {
      return fmt::format("line {} is longer than {} bytes", number, inih_line_buffer - 2);
    }
    if (line.find('\0') != std::string_view::npos) {
      return fmt::format("NUL character at line {}", number);
    }
    start = next;
  }
  return std::nullopt;
}

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

int on_entry(void* user, const char* section, const char* name, const char* value) {
  auto& root = static_cast<json::Value*>(user)->as_object();
  json::Object* table = &root;
  if (*section != '\0') {
    const std::string folded = fold_key(section);
    auto& member = root[folded];
    if (!member.is_object()) member = json::Object{};
    table = &member.as_object();
  }
  std::string_view key(name);
  const std::string_view text = unquoted(value);
  if (key.size() > 2 && key.ends_with("[]")) {
    auto& member = (*table)[fold_key(key.substr(0, key.size() - 2))];
    if (!member.is_array()) member = json::Array{};
    member.as_array().emplace_back(text);
  } else {
    insert_folded(*table, key, json::Value(text));
  }
  return 1;
}

}  // namespace

ReadResult read_ini(std::string_view text) {
  if (auto problem = unreadable_line(text)) return std::unexpected(*std::move(problem));
  const std::string terminated(text);
  json::Value root = json::Object{};
  const int result = ini_parse_string(terminated.c_str(), on_entry, &root);
  if (result > 0) return std::unexpected(fmt::format("syntax error at line {}", result));
  if (result < 0) return std::unexpected("out of memory");
  return root;
}

}  // namespace quillfen::settings::detail
