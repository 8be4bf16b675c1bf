#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillfen::json {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool valid_utf8(std::string_view text);

void append_utf8(std::string& out, std::uint32_t code_point);

}  // namespace quillfen::json
