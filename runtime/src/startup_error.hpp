#pragma once

// The errors of the configuration step of start-up: reading the command line and loading the
// settings file. Each has its display text (message(), and cause() where it wraps another error)
// and its structured rendering (debug_node()), which the fatal error message uses.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/settings/error.hpp"

namespace quillfend::runtime {

// The command-line parser's error kept as a value: the parser's own name for its kind
// ("CallForHelp", "CallForVersion", "ExtrasError", "ArgumentMismatch", ...) and its text, which
// for a help request is the help page and for a version request the version.
struct ParserError {
  std::string kind;
  std::string message;

  // The text in quotes on one line, so that a help page stays one field of the rendering.
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

  friend bool operator==(const ParserError&, const ParserError&) = default;
};

// The command line could not be parsed (variant Parse); help and version requests included.
class CliError {
 public:
  explicit CliError(ParserError parse) : parse_(std::move(parse)) {}

  [[nodiscard]] const ParserError& parse_error() const { return parse_; }

  [[nodiscard]] std::string message() const { return parse_.message; }
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

 private:
  ParserError parse_;
};

// The settings file could not be loaded (variant Load).
class ConfigError {
 public:
  ConfigError(std::filesystem::path path, quillkit::settings::LoadError source)
      : path_(std::move(path)), source_(std::move(source)) {}

  // The path as it was handed to the loader.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] const quillkit::settings::LoadError& source() const { return source_; }

  // "failed to load configuration from {path}: {source}"
  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::optional<std::string> cause() const { return source_.message(); }
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

 private:
  std::filesystem::path path_;
  quillkit::settings::LoadError source_;
};

// The error of the configuration step. Both variants are transparent: text and cause are the
// carried error's own.
class RuntimeError {
 public:
  explicit RuntimeError(ConfigError error) : error_(std::move(error)) {}
  explicit RuntimeError(CliError error) : error_(std::move(error)) {}

  [[nodiscard]] const ConfigError* config() const { return std::get_if<ConfigError>(&error_); }
  [[nodiscard]] const CliError* cli() const { return std::get_if<CliError>(&error_); }

  [[nodiscard]] std::string message() const;
  [[nodiscard]] std::optional<std::string> cause() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

 private:
  std::variant<ConfigError, CliError> error_;
};

}  // namespace quillfend::runtime
