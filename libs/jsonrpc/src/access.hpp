#pragma once

// Who may call: the endpoint has no login, so a request is refused when it plainly comes from a
// web page of another site (its Origin) or through a DNS name that may have been rebound to this
// address (its Host). Programs send no Origin and address the daemon by IP or localhost.

#include <optional>
#include <string_view>

namespace quillkit::jsonrpc::detail {

enum class AccessRefusal { Origin, Host };

// `origin` and `host` are the header values, nullopt when the header is absent.
[[nodiscard]] std::optional<AccessRefusal> access_refusal(std::optional<std::string_view> origin,
                                                          std::optional<std::string_view> host);

}  // namespace quillkit::jsonrpc::detail
