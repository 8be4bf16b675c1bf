// TOML through toml++, which throws its syntax errors: they are caught here.

#include <fmt/format.h>
#include <toml++/toml.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tree.hpp"

namespace quillkit::settings::detail {
namespace {

// toml++ builds and walks its tree recursively, so a long enough chain of dotted keys, headers
// and inline tables overflows the stack before its own nesting limit applies (which counts
// inline values only). This scan bounds the depth from above without parsing: per open bracket
// one level, plus one per dot in the current member (a float's dot overcounts by one), plus the
// depth of the last table header. It returns the line where the bound passes `limit`.
std::optional<std::size_t> line_nested_beyond(std::string_view text, std::size_t limit) {
  std::vector<std::size_t> dots{0};  // per open bracket (the statement at the bottom)
  std::size_t header = 0;
  std::size_t depth = 1;  // header + the sum of (dots + 1) over the open brackets
  std::size_t line = 1;
  bool statement_started = false;
  bool in_header = false;
  const auto reset_dots = [&] {
    depth -= dots.back();
    dots.back() = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Skip a string: basic or literal, single- or multi-line.
      const std::size_t width = text.substr(i, 3) == std::string(3, c) ? 3 : 1;
      const std::string_view delimiter = text.substr(i, width);
      std::size_t k = i + width;
      while (k < text.size() && text.substr(k, width) != delimiter) {
        const std::size_t step = (c == '"' && text[k] == '\\') ? 2 : 1;
        for (std::size_t j = k; j < k + step && j < text.size(); ++j)
          line += text[j] == '\n';
        k += step;
      }
      std::size_t end = k + width;
      // A multi-line string may end in up to two quotes of its own before the delimiter.
      for (std::size_t extra = 0; width == 3 && extra < 2 && end < text.size() && text[end] == c;
           ++extra) {
        ++end;
      }
      i = end - 1;
      statement_started = true;
      continue;
    }
    switch (c) {
      case '#':
        while (i + 1 < text.size() && text[i + 1] != '\n')
          ++i;
        break;
      case '\n':
        ++line;
        if (dots.size() == 1) {
          reset_dots();
          statement_started = false;
        }
        break;
      case '.':
        ++dots.back();
        ++depth;
        break;
      case ',':
        reset_dots();
        break;
      case '[':
      case '{':
        if (dots.size() == 1 && !statement_started) {
          in_header = true;
          depth -= header;
          header = 0;
        }
        dots.push_back(0);
        ++depth;
        statement_started = true;
        break;
      case ']':
      case '}':
        if (dots.size() > 1) {
          const std::size_t inner = dots.back();
          dots.pop_back();
          depth -= 1;
          if (!in_header) {
            depth -= inner;
          } else if (dots.size() > 1) {
            dots.back() += inner;  // the inner bracket of [[...]]
          } else {
            header = inner + 1;
            depth = header + dots.back() + 1;
            in_header = false;
          }
        }
        break;
      default:
        if (c != ' ' && c != '\t' && c != '\r') statement_started = true;
    }
    if (depth > limit) return line;
  }
  return std::nullopt;
}

// Dates and times have no place in the tree: they keep the text TOML writes for them.
template <class T>
std::string temporal_text(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

ReadResult convert(const toml::node& node, std::size_t depth);

ReadResult convert_table(const toml::table& table, std::size_t depth) {
  json::Object object;
  for (const auto& [key, member] : table) {
    auto value = convert(member, depth + 1);
    if (!value) return value;
    insert_folded(object, key.str(), *std::move(value));
  }
  return object;
}

ReadResult convert(const toml::node& node, std::size_t depth) {
  if (depth > kMaxDepth) return std::unexpected(too_deep());
  if (const auto* table = node.as_table()) return convert_table(*table, depth);
  if (const auto* array = node.as_array()) {
    json::Array list;
    list.reserve(array->size());
    for (const auto& element : *array) {
      auto value = convert(element, depth + 1);
      if (!value) return value;
      list.push_back(*std::move(value));
    }
    return list;
  }
  if (const auto* text = node.as_string()) return json::Value(text->get());
  if (const auto* number = node.as_integer()) return integer(number->get());
  if (const auto* number = node.as_floating_point()) return json::Value(number->get());
  if (const auto* flag = node.as_boolean()) return json::Value(flag->get());
  if (const auto* date = node.as_date()) return json::Value(temporal_text(date->get()));
  if (const auto* time = node.as_time()) return json::Value(temporal_text(time->get()));
  if (const auto* stamp = node.as_date_time()) return json::Value(temporal_text(stamp->get()));
  return json::Value();
}

}  // namespace

ReadResult read_toml(std::string_view text) {
  if (const auto line = line_nested_beyond(text, 2 * kMaxDepth)) {
    return std::unexpected(fmt::format("{} at line {}", too_deep(), *line));
  }
  try {
    const toml::table table = toml::parse(text);
    return convert_table(table, 0);
  } catch (const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return std::unexpected(
        fmt::format("{} at line {} column {}", error.description(), where.line, where.column));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace quillkit::settings::detail
