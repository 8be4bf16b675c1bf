/*
 * Holds a fixed extension table; lookups scan it in order and compare exactly, so case matters.
 */
#include "quillkit/settings/format.hpp"

#include <array>

namespace quillkit::settings {
namespace {

// This order is the one locate tries candidates in, so toml comes first; YAML is listed under two
// extensions.
constexpr std::array kExtensions{
    Extension{"toml", Format::Toml}, Extension{"json", Format::Json},
    Extension{"yaml", Format::Yaml}, Extension{"yml", Format::Yaml},
    Extension{"ini", Format::Ini},   Extension{"json5", Format::Json5},
};

}  // namespace

std::span<const Extension> registered_extensions() {
  return kExtensions;
}

std::optional<Format> format_for_extension(std::string_view extension) {
  for (const auto& registered : kExtensions) {
    if (registered.name == extension) return registered.format;
  }
  return std::nullopt;
}

}  // namespace quillkit::settings
