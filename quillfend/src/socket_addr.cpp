/*
 * Parses the daemon's socket-address text into a TCP endpoint and writes endpoints back in the
 * same form. The port follows the last colon. The host is either a bracketed IPv6 literal with an
 * optional numeric zone or a plain IPv4 literal, and inet_pton checks each. Every failure
 * collapses into the same AddrParseError. The writer prints zones as numbers, so its output parses
 * again.
 */
#include "quillfend/src/socket_addr.hpp"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

namespace quillfend {
namespace {

namespace ip = boost::asio::ip;

// Decimal digits only, no sign, the whole text.
template <class T>
std::optional<T> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // Rejects a sign, spaces or any other non-digit up front, so only plain digits reach
    // from_chars.
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports values out of range, so "65536" fails for a uint16_t port instead of
  // wrapping.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// inet_pton takes exactly four dotted decimal octets without leading zeros, as the address
// literal is meant to be written.
std::optional<ip::address> parse_v4(std::string_view text) {
  // inet_pton needs a NUL-terminated string, and a string_view does not provide one.
  const std::string copy(text);
  std::array<unsigned char, 4> bytes{};
  if (::inet_pton(AF_INET, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return ip::address_v4(bytes);
}

std::optional<ip::address> parse_v6(std::string_view text) {
  std::uint32_t zone = 0;
  // The zone is everything after the first '%' and must be a decimal number, e.g. "fe80::1%2"
  // gives scope 2, while an interface name such as "eth0" is rejected.
  if (const auto percent = text.find('%'); percent != std::string_view::npos) {
    const auto parsed = parse_number<std::uint32_t>(text.substr(percent + 1));
    if (!parsed) return std::nullopt;
    zone = *parsed;
    text = text.substr(0, percent);
  }
  const std::string copy(text);
  std::array<unsigned char, 16> bytes{};
  if (::inet_pton(AF_INET6, copy.c_str(), bytes.data()) != 1) return std::nullopt;
  return ip::address_v6(bytes, zone);
}

}  // namespace

std::string AddrParseError::message() const {
  return "invalid socket address syntax";
}

quillkit::debugrender::Node AddrParseError::debug_node() const {
  return quillkit::debugrender::Node::tuple("AddrParseError",
                                            {quillkit::debugrender::Node::unit("Socket")});
}

std::expected<ip::tcp::endpoint, AddrParseError> parse_socket_addr(std::string_view text) {
  // The last colon is used because IPv6 hosts contain colons, e.g. "[::1]:8080" splits into
  // "[::1]" and "8080".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(AddrParseError{});
  const auto port = parse_number<std::uint16_t>(text.substr(colon + 1));
  const std::string_view host = text.substr(0, colon);
  if (!port) return std::unexpected(AddrParseError{});

  std::optional<ip::address> address;
  // Only a bracketed host is tried as IPv6; an unbracketed one such as "::1" goes to the IPv4
  // parser and fails there.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    address = parse_v6(host.substr(1, host.size() - 2));
  } else {
    address = parse_v4(host);
  }
  if (!address) return std::unexpected(AddrParseError{});
  return ip::tcp::endpoint(*address, *port);
}

std::string socket_addr_text(const ip::tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string port = std::to_string(endpoint.port());
  if (address.is_v4()) return address.to_string() + ":" + port;
  // Asio writes the zone of a link-local address as its interface name; the settings name it by
  // number, and so does this text.
  const auto v6 = address.to_v6();
  // INET6_ADDRSTRLEN fits any IPv6 text together with its terminator.
  std::array<char, INET6_ADDRSTRLEN> text{};
  const auto bytes = v6.to_bytes();
  ::inet_ntop(AF_INET6, bytes.data(), text.data(), text.size());
  std::string out = "[";
  out += text.data();
  // Scope 0 means no zone, so it is left out; scope 3 gives "[fe80::1%3]:" followed by the port.
  if (v6.scope_id() != 0) out += "%" + std::to_string(v6.scope_id());
  return out + "]:" + port;
}

}  // namespace quillfend
