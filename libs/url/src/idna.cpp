#include <idn2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "code_points.hpp"
#include "host.hpp"

namespace quillkit::url {
namespace {

using Kind = ParseError::Kind;

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

std::optional<std::string> idn2_lookup(const std::string& label, int flags) {
  char* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(label.c_str()),
                                reinterpret_cast<uint8_t**>(&raw), flags);
  std::unique_ptr<char, Idn2Free> output(raw);
  if (rc != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

// The four code points that UTS #46 processes differently in transitional mode: sharp s, final
// sigma, ZWJ and ZWNJ (and capital sharp s, which maps to one of them).
bool has_deviation(std::string_view label) {
  for (std::string_view deviation :
       {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8D", "\xE2\x80\x8C", "\xE1\xBA\x9E"}) {
    if (label.find(deviation) != std::string_view::npos) return true;
  }
  return false;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lowercase(label);
  const std::string text(label);
  if (auto ascii = idn2_lookup(text, IDN2_NONTRANSITIONAL)) return ascii;
  // libidn2's non-transitional mode adds the IDNA2008 table on top of UTS #46 and so refuses
  // symbols such as U+2603 that UTS #46 allows. Its transitional mode checks UTS #46 alone and
  // differs from non-transitional processing only in the deviation characters.
  if (!has_deviation(label)) return idn2_lookup(text, IDN2_TRANSITIONAL);
  return std::nullopt;
}

// The separators UTS #46 maps to ".": full stop, ideographic, fullwidth and halfwidth forms.
std::size_t find_separator(std::string_view domain, std::size_t from, std::size_t& length) {
  for (std::size_t i = from; i < domain.size(); ++i) {
    if (domain[i] == '.') {
      length = 1;
      return i;
    }
    const std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
        rest.starts_with("\xEF\xBD\xA1")) {
      length = 3;
      return i;
    }
  }
  length = 0;
  return std::string_view::npos;
}

// Label by label, so that ASCII labels are taken as they are: libidn2 would apply the hyphen
// rules (CheckHyphens) and DNS length limits to them, which the URL Standard turns off. Those
// rules still hold for labels that are not ASCII: such a label may not begin or end with "-",
// nor have "--" in its third and fourth places, nor exceed 63 bytes in Punycode.
std::expected<std::string, ParseError> uts46_to_ascii(std::string_view domain) {
  std::string result;
  std::size_t from = 0;
  while (true) {
    std::size_t separator_length = 0;
    const std::size_t end = find_separator(domain, from, separator_length);
    auto label = label_to_ascii(domain.substr(from, end - from));
    if (!label) return std::unexpected(ParseError(Kind::InvalidInternationalDomainName));
    result += *label;
    if (end == std::string_view::npos) return result;
    result.push_back('.');
    from = end + separator_length;
  }
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  // An ASCII domain is only lowered in case, Punycode labels included: browsers do not check
  // those, and neither does the URL Standard's test suite.
  std::string result;
  if (is_ascii(domain)) {
    result = ascii_lowercase(domain);
  } else if (domain.find('\0') != std::string_view::npos) {
    return std::unexpected(ParseError(Kind::InvalidDomainCharacter));
  } else {
    auto mapped = uts46_to_ascii(domain);
    if (!mapped) return mapped;
    result = std::move(*mapped);
  }
  if (result.empty()) return std::unexpected(ParseError(Kind::EmptyHost));
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError(Kind::InvalidDomainCharacter));
    }
  }
  return result;
}

}  // namespace quillkit::url
