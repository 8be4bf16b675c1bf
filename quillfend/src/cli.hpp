#pragma once

// The daemon's command line: which settings file, which identity file, and whether a missing
// identity file may be generated. Parsed once at start-up; nothing else reads the arguments.

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "runtime/src/startup_error.hpp"

namespace quillfend {

struct Args {
  // Paths hold what the operating system handed over: a relative path stays relative and is
  // resolved by the step that opens it.
  std::filesystem::path config = "config.toml";
  // Absent means the identity step's own default, identity.json.
  std::optional<std::filesystem::path> identity;
  bool allow_generate_identity = false;

  friend bool operator==(const Args&, const Args&) = default;
};

// Parses the process's argument list (its first element is the program path). Help and version
// requests come back as errors of their own kinds, like every other parser error; nothing is
// printed and the process is never ended here.
[[nodiscard]] std::expected<Args, runtime::ParserError> parse_args(
    std::span<const std::string> argv);

}  // namespace quillfend
