#pragma once

// Literal socket addresses as the settings give `rpc_addr`: "127.0.0.1:8080" or "[::1]:8080"
// (with an optional numeric zone, "[fe80::1%2]:8080"). No name is looked up and no white space
// is trimmed: "localhost:8080" and " 127.0.0.1:8080" are refused.

#include <boost/asio/ip/tcp.hpp>
#include <expected>
#include <string>
#include <string_view>

#include "quillkit/debugrender/node.hpp"

namespace quillfend {

struct AddrParseError {
  // "invalid socket address syntax"
  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

[[nodiscard]] std::expected<boost::asio::ip::tcp::endpoint, AddrParseError> parse_socket_addr(
    std::string_view text);

// The standard text of a socket address: IPv6 in brackets, the zone after "%".
[[nodiscard]] std::string socket_addr_text(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace quillfend
