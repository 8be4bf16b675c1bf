#pragma once

// The rendering of an operating-system or library error code, in the style of the daemon's own
// error values:
//
//   Os {                                  an errno-valued code (system or generic category)
//       code: 98,
//       kind: AddrInUse,
//       message: "Address already in use",
//   }
//
//   Error {                               a code of any other category (Asio's, a resolver's)
//       category: "asio.misc",
//       code: 2,
//       message: "End of file",
//   }

#include <string_view>
#include <system_error>

#include "quillkit/debugrender/node.hpp"

namespace quillkit::debugrender {

[[nodiscard]] Node os_error(const std::error_code& code);

// The kind name of an errno value (AddrInUse, NotFound, ...); "Uncategorized" when it has none.
[[nodiscard]] std::string_view os_error_kind(int errno_value);

}  // namespace quillkit::debugrender
