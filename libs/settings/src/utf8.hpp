#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen::settings::detail {

// The offset of the first byte that is not part of well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF), or nothing when the whole text is well-formed.
[[nodiscard]] std::optional<std::size_t> find_invalid_utf8(std::string_view text);

// Appends one code point in UTF-8.
void append_utf8(std::string& out, char32_t code);

}  // namespace quillfen::settings::detail
