#include "runtime/src/startup_error.hpp"

#include <fmt/format.h>

namespace quillfend::runtime {

using quillkit::debugrender::Node;

Node ParserError::debug_node() const {
  return Node::quoted(message);
}

Node CliError::debug_node() const {
  return Node::tuple("Parse", {parse_.debug_node()});
}

std::string ConfigError::message() const {
  return fmt::format("failed to load configuration from {}: {}", path_.string(), source_.message());
}

Node ConfigError::debug_node() const {
  // The loader's message is shown as it stands: it already quotes the paths it names.
  return Node::record(
      "Load", {{"path", Node::quoted(path_.native())}, {"source", Node::raw(source_.message())}});
}

std::string RuntimeError::message() const {
  return std::visit([](const auto& error) { return error.message(); }, error_);
}

std::optional<std::string> RuntimeError::cause() const {
  if (const auto* error = config()) return error->cause();
  return std::nullopt;  // the parser's errors carry no cause of their own
}

Node RuntimeError::debug_node() const {
  if (const auto* error = config()) return Node::tuple("Config", {error->debug_node()});
  return Node::tuple("Cli", {std::get<CliError>(error_).debug_node()});
}

}  // namespace quillfend::runtime
