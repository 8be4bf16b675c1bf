#include "quillfen/settings/format.hpp"

#include <array>

namespace quillfen::settings {
namespace {

constexpr std::array extensions{
    Extension{"toml", Format::toml}, Extension{"json", Format::json},
    Extension{"yaml", Format::yaml}, Extension{"yml", Format::yaml},
    Extension{"ini", Format::ini},   Extension{"json5", Format::json5},
};

}  // namespace

std::span<const Extension> registered_extensions() {
  return extensions;
}

std::optional<Format> format_for_extension(std::string_view extension) {
  for (const auto& registered : extensions) {
    if (registered.name == extension) return registered.format;
  }
  return std::nullopt;
}

}  // namespace quillfen::settings
