#include "access.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>
#include <charconv>
#include <cstdint>

namespace quillkit::jsonrpc::detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

struct Authority {
  std::string_view host;  // brackets of an IPv6 literal kept
  std::optional<std::uint16_t> port;
};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// host, [v6] or either with ":port"; nothing on anything else, which is then refused.
std::optional<Authority> split_authority(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view host;
  std::string_view rest;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
  } else {
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : text.substr(colon);
  }
  if (host.empty()) return std::nullopt;
  if (rest.empty()) return Authority{host, std::nullopt};
  if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
  std::uint16_t port = 0;
  const auto digits = rest.substr(1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return Authority{host, port};
}

// An IPv4 literal in dotted-quad form or a bracketed IPv6 literal.
std::optional<asio::ip::address> ip_literal(std::string_view host) {
  boost::system::error_code ec;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto v6 = asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) return std::nullopt;
    return asio::ip::address(v6);
  }
  auto v4 = asio::ip::make_address_v4(std::string(host), ec);
  if (ec) return std::nullopt;
  return asio::ip::address(v4);
}

bool is_localhost_name(std::string_view host) {
  constexpr std::string_view kName = "localhost";
  constexpr std::string_view kSuffix = ".localhost";
  if (beast::iequals(host, kName)) return true;
  return host.size() > kSuffix.size() &&
         beast::iequals(host.substr(host.size() - kSuffix.size()), kSuffix);
}

bool is_loopback(std::string_view host) {
  if (is_localhost_name(host)) return true;
  const auto address = ip_literal(host);
  return address && address->is_loopback();
}

// The port a request or an origin without one means: the daemon speaks plain HTTP, and an
// origin's scheme says what its default is.
std::uint16_t port_or_default(const Authority& authority, std::string_view scheme) {
  if (authority.port) return *authority.port;
  return beast::iequals(scheme, "https") || beast::iequals(scheme, "wss") ? 443 : 80;
}

bool origin_allowed(std::string_view origin, std::optional<std::string_view> host_field) {
  const auto separator = origin.find("://");
  if (separator == std::string_view::npos) return false;  // "null" among them
  const std::string_view scheme = origin.substr(0, separator);
  std::string_view rest = origin.substr(separator + 3);
  // A serialised origin has no path, but a trailing "/" is harmless to allow.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  const auto authority = split_authority(rest);
  if (!authority) return false;
  if (is_loopback(authority->host)) return true;

  // An origin built from the very address the client connected to: no page of another site
  // can carry it, since a page's origin names the site it came from.
  const auto address = ip_literal(authority->host);
  if (!address || !host_field) return false;
  const auto host = split_authority(trim(*host_field));
  if (!host) return false;
  const auto host_address = ip_literal(host->host);
  return host_address && *host_address == *address &&
         port_or_default(*host, "http") == port_or_default(*authority, scheme);
}

bool host_allowed(std::string_view field) {
  const std::string_view value = trim(field);
  if (value.empty()) return true;
  const auto authority = split_authority(value);
  if (!authority) return false;
  return is_localhost_name(authority->host) || ip_literal(authority->host).has_value();
}

}  // namespace

std::optional<AccessRefusal> access_refusal(std::optional<std::string_view> origin,
                                            std::optional<std::string_view> host) {
  if (origin && !origin_allowed(trim(*origin), host)) return AccessRefusal::Origin;
  if (host && !host_allowed(*host)) return AccessRefusal::Host;
  return std::nullopt;
}

}  // namespace quillkit::jsonrpc::detail
