#pragma once

#include <string>
#include <string_view>

namespace quillfen::url {

// Whether `text` is well-formed UTF-8 (no surrogates, no overlong forms, nothing past U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

// `text` with each maximal ill-formed subsequence replaced by U+FFFD, as the Encoding Standard's
// UTF-8 decoder reads it.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view text);

}  // namespace quillfen::url
