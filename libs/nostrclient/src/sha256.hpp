#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillfen::nostrclient::detail {

[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view data);

}  // namespace quillfen::nostrclient::detail
