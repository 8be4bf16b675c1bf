/*
 * Parses the host part of a URL into a kind and its serialised text. parse_host sends bracketed
 * input to the IPv6 parser and serialiser, and non-special hosts to the opaque-host check.
 * Everything else goes through percent-decoding and domain_to_ascii, and a domain whose last label
 * looks numeric is then reparsed as IPv4 and must succeed as one. IPv4 and IPv6 addresses are
 * written back in canonical form.
 */
#include "host.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "code_points.hpp"
#include "percent_encode.hpp"
#include "quillkit/utf8/utf8.hpp"

namespace quillkit::url {
namespace {

using Kind = ParseError::Kind;

// --- IPv4 -----------------------------------------------------------------------------------

// Numbers beyond 32 bits only need to be told apart from valid ones, so they saturate here.
constexpr std::uint64_t kIpv4Overflow = std::uint64_t{1} << 40;

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal; nullopt on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  // Empty text, such as the label between two dots, is not a number. Only a leading 0 followed by
  // more characters switches the radix, so "0" is decimal zero and "0x" alone gives zero.
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
      return std::nullopt;
    }
    // Capping at 2^40 keeps value * 16 far below 2^64, and every capped value still fails the
    // range checks in parse_ipv4.
    value = std::min(value * radix + static_cast<unsigned>(digit), kIpv4Overflow);
  }
  return value;
}

// The last label of a domain; one trailing dot does not count as the start of an empty label,
// both in the IPv4 parser and in the ends-in-a-number checker.
std::string_view last_label(std::string_view input) {
  if (input.ends_with('.') && input.size() > 1) input.remove_suffix(1);
  const auto dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

bool ends_in_a_number(std::string_view input) {
  const std::string_view last = last_label(input);
  // A label of plain digits counts even where the octal reading would refuse it, so "09" goes to
  // parse_ipv4 and fails there rather than becoming a domain.
  if (!last.empty() && std::ranges::all_of(last, is_ascii_digit)) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::expected<Host, ParseError> parse_ipv4(std::string_view input) {
  const ParseError failure(Kind::InvalidIpv4Address);
  if (input.ends_with('.')) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    if (count == numbers.size()) return std::unexpected(failure);
    const auto dot = input.find('.');
    const auto number = parse_ipv4_number(input.substr(0, dot));
    if (!number) return std::unexpected(failure);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    input.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::unexpected(failure);
  }
  const std::uint64_t last = numbers[count - 1];
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::unexpected(failure);
  std::uint64_t address = last;
  for (std::size_t i = 0; i + 1 < count; ++i)
    address += numbers[i] << (8 * (3 - i));

  Host host{HostKind::Ipv4, {}};
  for (int shift = 24; shift >= 0; shift -= 8) {
    host.text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) host.text.push_back('.');
  }
  return host;
}

// --- IPv6 -----------------------------------------------------------------------------------

std::optional<std::array<std::uint16_t, 8>> parse_ipv6_pieces(std::string_view input) {
  // compress is the piece index where "::" stood; the pieces read after it are shifted to the end
  // once parsing is done.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto eof = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Up to four hex digits form one piece. A fifth digit is left in place and then rejected,
    // because it is neither ':' nor the end.
    while (length < 4 && !eof() && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // A '.' after the digits means they began an embedded IPv4 address, which needs the last two
    // pieces, so the pointer moves back to reread those digits as decimal.
    if (at(p) == '.') {
      if (length == 0 || piece > 6) return std::nullopt;
      p -= length;
      int numbers_seen = 0;
      while (!eof()) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return std::nullopt;
          ++p;
        }
        if (eof() || !is_ascii_digit(at(p))) return std::nullopt;
        std::optional<unsigned> part;
        while (!eof() && is_ascii_digit(at(p))) {
          const auto digit = static_cast<unsigned>(at(p) - '0');
          // part already equal to 0 with another digit following is a leading zero, as in "01",
          // which fails.
          if (part == 0u) return std::nullopt;  // no leading zeros
          part = part.value_or(0) * 10 + digit;
          if (*part > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (!eof() && at(p) == ':') {
      ++p;
      if (eof()) return std::nullopt;
    } else if (!eof()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after "::" to the end, the last one first. For "1::2", compress is 2
    // and piece is 3, so address[2] swaps with address[7], giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of at least two zero pieces is written as "::".
  std::size_t best_start = 8;
  // Starting best_length at 1 with a strict comparison means a single zero piece is never
  // compressed, and among equally long runs the first wins.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0)
      ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The ':' after the previous piece is already written, so a run in the middle adds one colon
      // and a run at the start needs both.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char digits[4];
    int n = 0;
    unsigned v = address[i];
    do {
      digits[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0)
      out.push_back(digits[--n]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- opaque hosts ---------------------------------------------------------------------------

std::expected<Host, ParseError> parse_opaque_host(std::string_view input) {
  if (std::ranges::any_of(input, [](char c) {
        return is_forbidden_host_code_point(static_cast<unsigned char>(c));
      })) {
    return std::unexpected(ParseError(Kind::InvalidDomainCharacter));
  }
  // An empty opaque host is kept as HostKind::Empty rather than failing.
  Host host{input.empty() ? HostKind::Empty : HostKind::Opaque, {}};
  append_encoded(host.text, input, EncodeSet::C0Control);
  return host;
}

}  // namespace

std::expected<Host, ParseError> parse_host(std::string_view input, bool opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) {
      return std::unexpected(ParseError(Kind::InvalidIpv6Address));
    }
    const auto pieces = parse_ipv6_pieces(input.substr(1, input.size() - 2));
    if (!pieces) return std::unexpected(ParseError(Kind::InvalidIpv6Address));
    return Host{HostKind::Ipv6, serialise_ipv6(*pieces)};
  }
  if (opaque) return parse_opaque_host(input);

  std::string decoded;
  // decoded is declared outside this block because input views it afterwards. Decoding "%FF" and
  // the like can give invalid UTF-8, which is replaced before domain_to_ascii, since that function
  // needs well-formed input.
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    if (!utf8::is_valid(decoded)) decoded = utf8::replace_invalid(decoded);
    input = decoded;
  }
  auto ascii = domain_to_ascii(input);
  if (!ascii) return std::unexpected(ascii.error());
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return Host{HostKind::Domain, std::move(*ascii)};
}

}  // namespace quillkit::url
