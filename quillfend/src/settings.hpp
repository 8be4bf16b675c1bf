#pragma once

// The daemon's settings: the profile it publishes at start-up and its own configuration, read
// once from the settings file and never changed afterwards.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/nostrclient/metadata.hpp"
#include "quillkit/settings/error.hpp"

namespace quillfend {

struct Configuration {
  std::string logs_dir;
  // A literal socket address, parsed only when the server binds it.
  std::string rpc_addr;
  // Relay URLs in the order they are added; checked only when added.
  std::vector<std::string> relays;

  friend bool operator==(const Configuration&, const Configuration&) = default;
};

struct Settings {
  quillkit::nostrclient::Metadata metadata;
  Configuration config;

  friend bool operator==(const Settings&, const Settings&) = default;
};

// Reads the settings file at `path` (relative to the current directory, its format chosen by
// its extension). Every failure, in finding, reading, parsing or mapping, is one LoadError
// whose message is the text to show.
[[nodiscard]] std::expected<Settings, quillkit::settings::LoadError> load_settings(
    std::string_view path);

}  // namespace quillfend
