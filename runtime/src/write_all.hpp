#pragma once

#include <string_view>
#include <system_error>

namespace quillfend::runtime {

// Writes all of bytes to fd, across short writes and interruptions.
[[nodiscard]] std::error_code write_all(int fd, std::string_view bytes);

}  // namespace quillfend::runtime
