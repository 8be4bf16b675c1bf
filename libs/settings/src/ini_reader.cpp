// INI by the rules of inih (comments, sections, name = value or name: value, inline comments,
// continuation lines), read here because inih reads each line into a fixed 200-byte buffer and
// an `about` text or a `picture` URL can be longer. Sections become tables and keys before the
// first section sit at the top level; every value is a text. INI has no lists, so a key written
// with "[]" after its name (relays[] = wss://...) adds one element to the list of that name each
// time it appears.

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>

#include "tree.hpp"

namespace quillkit::settings::detail {
namespace {

constexpr std::string_view kStartComment = ";#";
constexpr char kInlineComment = ';';

// The C locale's isspace, which inih trims with.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// Where the first of `stops` or an inline comment (a ';' after white space) begins, or the end.
std::size_t stop_or_comment(std::string_view text, std::string_view stops) {
  bool after_space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (stops.find(text[i]) != std::string_view::npos) return i;
    if (after_space && text[i] == kInlineComment) return i;
    after_space = is_space(text[i]);
  }
  return text.size();
}

std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

class IniTree {
 public:
  void section(std::string_view name) { section_ = fold_key(name); }

  void entry(std::string_view name, std::string_view value) {
    json::Object* table = &root_.as_object();
    if (!section_.empty()) {
      auto& member = (*table)[section_];
      if (!member.is_object()) member = json::Object{};
      table = &member.as_object();
    }
    const std::string_view text = unquoted(value);
    if (name.size() > 2 && name.ends_with("[]")) {
      auto& member = (*table)[fold_key(name.substr(0, name.size() - 2))];
      if (!member.is_array()) member = json::Array{};
      member.as_array().emplace_back(text);
    } else {
      insert_folded(*table, name, json::Value(text));
    }
  }

  json::Value take() { return std::move(root_); }

 private:
  json::Value root_ = json::Object{};
  std::string section_;
};

}  // namespace

ReadResult read_ini(std::string_view text) {
  IniTree tree;
  std::string previous_name;  // for continuation lines; empty after a section header
  std::optional<std::size_t> syntax_error;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    ++number;
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view raw = text.substr(start, next - start);
    start = next;
    // A NUL byte would have ended inih's input early; it has no place in a settings file.
    if (raw.find('\0') != std::string_view::npos) {
      return std::unexpected(fmt::format("NUL character at line {}", number));
    }
    if (number == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.remove_prefix(3);

    const std::string_view line = trimmed(raw);
    const bool indented = !line.empty() && line.data() != raw.data();
    if (line.empty() || kStartComment.find(line.front()) != std::string_view::npos) continue;
    if (indented && !previous_name.empty()) {
      // Continuation of the previous name's value, as in Python's configparser; inih (up to
      // release 55, the one this reader stands in for) keeps its inline comment.
      tree.entry(previous_name, line);
    } else if (line.front() == '[') {
      const std::size_t close = 1 + stop_or_comment(line.substr(1), "]");
      if (close < line.size() && line[close] == ']') {
        tree.section(line.substr(1, close - 1));
        previous_name.clear();
      } else if (!syntax_error) {
        syntax_error = number;
      }
    } else {
      const std::size_t separator = stop_or_comment(line, "=:");
      if (separator < line.size() && (line[separator] == '=' || line[separator] == ':')) {
        const std::string_view name = trimmed(line.substr(0, separator));
        std::string_view value = line.substr(separator + 1);
        value = trimmed(value.substr(0, stop_or_comment(value, {})));
        tree.entry(name, value);
        previous_name = name;
      } else if (!syntax_error) {
        syntax_error = number;
      }
    }
  }
  // Like inih, the whole file is read and the first faulty line is reported.
  if (syntax_error) return std::unexpected(fmt::format("syntax error at line {}", *syntax_error));
  return tree.take();
}

}  // namespace quillkit::settings::detail
