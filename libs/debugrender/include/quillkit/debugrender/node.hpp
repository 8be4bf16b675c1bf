#pragma once

// The structured multi-line rendering of error values ("Fatal error: " followed by it). An error
// type describes itself as a tree of nodes; render() lays the tree out:
//
//   Config(                         tuple("Config", {record("Load", {{"path", path(p)},
//       Load {                                                          {"source", raw(msg)}})})
//           path: "config.toml",
//           source: configuration file "config.toml" not found,
//       },
//   )
//
// Every error type of the daemon offers `quillkit::debugrender::Node debug_node() const`.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillkit::debugrender {

class Node {
 public:
  enum class Kind { Raw, Quoted, Unit, Tuple, Record };

  // Written as given (numbers, an outside library's message that is shown without quotes); the
  // later lines of a text of several lines start at the depth of the field that holds it.
  static Node raw(std::string_view text);
  // A text or a file-system path: in double quotes with backslash escapes.
  static Node quoted(std::string_view text);
  // A variant without fields: its name alone.
  static Node unit(std::string_view name);
  // A variant with unnamed fields: Name( fields... ).
  static Node tuple(std::string_view name, std::vector<Node> fields);
  // A variant with named fields: Name { field: value, ... }.
  static Node record(std::string_view name, std::vector<std::pair<std::string, Node>> fields);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::vector<std::pair<std::string, Node>>& fields() const { return fields_; }

 private:
  Node(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;  // the text (Raw, Quoted) or the variant name (Unit, Tuple, Record)
  std::vector<std::pair<std::string, Node>> fields_;  // names are empty for a tuple's fields
};

// The multi-line text of a node, starting at column 0, without a final line break.
[[nodiscard]] std::string render(const Node& node);

// The quoted form of a text as render() writes it: "\"", "\\", \t \r \n, \u{..} for the rest
// of what is not printable.
[[nodiscard]] std::string quote(std::string_view text);

}  // namespace quillkit::debugrender
