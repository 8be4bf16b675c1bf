#pragma once

#include <string_view>

namespace quillfend::core {

// Unicode's White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. U+200B is not among them.
[[nodiscard]] bool is_white_space(char32_t c);

// The text without white space at either end. The text is UTF-8; a byte sequence that is not
// valid UTF-8 at an end is not white space and stops the trimming there.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// True when the text holds nothing but white space (the empty text included).
[[nodiscard]] bool is_blank(std::string_view text);

}  // namespace quillfend::core
