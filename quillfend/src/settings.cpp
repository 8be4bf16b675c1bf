/*
 * Loads the settings document, then maps its required "metadata" and "config" members into a
 * Settings record, stopping at the first LoadError. The config may be written either as a table
 * with named members or as a list whose first three elements are taken by position; both forms
 * feed the same three-field reader. The metadata's whole object is copied into custom, and the
 * nine known keys are then moved out into their own fields, so custom ends up holding only the
 * keys the table does not name.
 */
#include "quillfend/src/settings.hpp"

#include <array>
#include <optional>
#include <utility>

#include "quillkit/settings/loader.hpp"
#include "quillkit/settings/mapping.hpp"

namespace quillfend {
namespace {

namespace settings = quillkit::settings;
using settings::Field;
using settings::LoadError;
using Metadata = quillkit::nostrclient::Metadata;

constexpr std::string_view kConfigurationStruct = "struct Configuration";

// Each element must be text; the first element that is not stops the load with that element's
// error, so no partial list is ever returned.
std::expected<std::vector<std::string>, LoadError> read_relays(const Field& field) {
  if (!field.value().is_array()) {
    return std::unexpected(settings::invalid_type(field.value(), "a sequence"));
  }
  std::vector<std::string> relays;
  const std::size_t count = field.value().as_array().size();
  relays.reserve(count);
  for (std::size_t index = 0; index < count; ++index) {
    auto relay = field.element(index).text();
    if (!relay) return std::unexpected(relay.error());
    relays.push_back(*std::move(relay));
  }
  return relays;
}

// The three fields in order, whether they came as a table's members or a list's elements.
std::expected<Configuration, LoadError> read_configuration(const Field& logs_dir,
                                                           const Field& rpc_addr,
                                                           const Field& relays) {
  // Fields are read in the order logs_dir, rpc_addr, relays, so when several are bad, the error
  // reported is the earliest one's.
  Configuration config;
  auto logs = logs_dir.text();
  if (!logs) return std::unexpected(logs.error());
  config.logs_dir = *std::move(logs);
  auto addr = rpc_addr.text();
  if (!addr) return std::unexpected(addr.error());
  config.rpc_addr = *std::move(addr);
  auto list = read_relays(relays);
  if (!list) return std::unexpected(list.error());
  config.relays = *std::move(list);
  return config;
}

std::expected<Configuration, LoadError> read_configuration(const Field& field) {
  const auto& value = field.value();
  if (value.is_array()) {
    const std::size_t length = value.as_array().size();
    // A list needs at least three elements, and any element past the third is ignored, e.g. a list
    // of four loads with its fourth element unread.
    if (length < 3) {
      return std::unexpected(
          settings::invalid_length(length, std::string(kConfigurationStruct) + " with 3 elements"));
    }
    return read_configuration(field.element(0), field.element(1), field.element(2));
  }
  if (!value.is_object()) {
    return std::unexpected(settings::invalid_type(value, kConfigurationStruct));
  }
  // All three members are looked up before any is read, so a missing relays member is reported
  // ahead of a malformed logs_dir.
  std::array<std::optional<Field>, 3> members;
  constexpr std::array<std::string_view, 3> kNames{"logs_dir", "rpc_addr", "relays"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    auto member = field.required(kNames[i]);
    if (!member) return std::unexpected(member.error());
    members[i] = *std::move(member);
  }
  return read_configuration(*members[0], *members[1], *members[2]);
}

std::expected<Metadata, LoadError> read_metadata(const Field& field) {
  if (!field.value().is_object()) {
    return std::unexpected(settings::invalid_type(field.value(), "struct Metadata"));
  }
  Metadata metadata;
  const std::array<std::pair<std::string_view, std::optional<std::string> Metadata::*>, 9> named{{
      {"name", &Metadata::name},
      {"display_name", &Metadata::display_name},
      {"about", &Metadata::about},
      {"website", &Metadata::website},
      {"picture", &Metadata::picture},
      {"banner", &Metadata::banner},
      {"nip05", &Metadata::nip05},
      {"lud06", &Metadata::lud06},
      {"lud16", &Metadata::lud16},
  }};
  // Copied first, so that every key not in the table above stays in custom.
  metadata.custom = field.value().as_object();
  for (const auto& [name, member] : named) {
    const auto found = field.member(name);
    if (!found) continue;
    auto text = found->optional_text();
    if (!text) return std::unexpected(text.error());
    metadata.*member = *std::move(text);
    // The key was just found on the field, so it is also present in this copy of the same object.
    metadata.custom.erase(metadata.custom.find(name));
  }
  return metadata;
}

}  // namespace

std::expected<Settings, LoadError> load_settings(std::string_view path) {
  const auto document = settings::load(path);
  if (!document) return std::unexpected(document.error());
  const Field root = Field::root(document->root, document->origin);

  // Both top-level members are checked for presence before either is mapped, and metadata is
  // mapped before config; this fixes which error a file with several faults reports.
  auto metadata_field = root.required("metadata");
  if (!metadata_field) return std::unexpected(metadata_field.error());
  auto config_field = root.required("config");
  if (!config_field) return std::unexpected(config_field.error());

  Settings loaded;
  auto metadata = read_metadata(*metadata_field);
  if (!metadata) return std::unexpected(metadata.error());
  loaded.metadata = *std::move(metadata);
  auto config = read_configuration(*config_field);
  if (!config) return std::unexpected(config.error());
  loaded.config = *std::move(config);
  return loaded;
}

}  // namespace quillfend
