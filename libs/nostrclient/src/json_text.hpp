#pragma once

// Writing JSON strings the two ways events need them.

#include <array>
#include <string>
#include <string_view>

namespace quillfen::nostrclient::detail {

enum class Escaping {
  // NIP-01's id serialisation: only \n \" \\ \r \t \b \f, every other byte verbatim.
  canonical,
  // Valid JSON for the wire: the same, plus \u00XX for the remaining control characters.
  wire,
};

void append_json_string(std::string& out, std::string_view text, Escaping escaping);

}  // namespace quillfen::nostrclient::detail
