/*
 * Turns parsed records into Url values and back, and answers part queries from one stored
 * serialisation. Builder::build writes the href string and records the offset of each part in it,
 * with npos for an absent query or fragment; the accessors slice href by those offsets. Changes go
 * through a Record: set_scheme reads the Url back into a record, replaces the scheme and rebuilds,
 * so no offset is patched by hand. Both parse overloads hand their input to parse_record and build
 * a Url only on success.
 */
#include <charconv>

#include "code_points.hpp"
#include "percent_encode.hpp"
#include "record.hpp"

namespace quillkit::url {

std::string_view ParseError::message() const {
  switch (kind_) {
    case Kind::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case Kind::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case Kind::EmptyHost:
      return "empty host";
    case Kind::InvalidPort:
      return "invalid port number";
    case Kind::InvalidIpv4Address:
      return "invalid IPv4 address";
    case Kind::InvalidIpv6Address:
      return "invalid IPv6 address";
    case Kind::InvalidDomainCharacter:
      return "invalid domain character";
    case Kind::InvalidInternationalDomainName:
      return "invalid international domain name";
  }
  // Reached only for a kind value outside the enumerators, since every listed case returns.
  return "invalid URL";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // By length first: this runs several times for every URL parsed.
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more bytes must follow the '%': for "%41", i is 0 and 0 + 2 < 3 holds, while a trailing
    // "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

Url Builder::build(const Record& r) {
  Url url;
  std::string& href = url.href_;
  href.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() +
               r.path.size() + (r.query ? r.query->size() : 0) +
               (r.fragment ? r.fragment->size() : 0) + 16);
  href.append(r.scheme);
  url.scheme_end_ = href.size();
  href.push_back(':');
  if (r.host_kind != HostKind::None) {
    href.append("//");
    url.username_start_ = href.size();
    if (r.has_credentials()) {
      href.append(r.username);
      url.username_end_ = href.size();
      // A username without a password gets no ':', so the password span is empty and starts at
      // username_end_.
      if (!r.password.empty()) href.push_back(':');
      url.password_start_ = href.size();
      href.append(r.password);
      url.password_end_ = href.size();
      href.push_back('@');
    } else {
      // With no credentials all three offsets equal the coming host_start_, so username and
      // password both read empty.
      url.username_end_ = url.password_start_ = url.password_end_ = href.size();
    }
    url.host_start_ = href.size();
    href.append(r.host);
    url.host_end_ = href.size();
    if (r.port) {
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, *r.port).ptr;
      href.push_back(':');
      href.append(digits, end);
    }
  } else {
    url.username_start_ = url.username_end_ = url.password_start_ = url.password_end_ =
        url.host_start_ = url.host_end_ = href.size();
    // Without a host, a path that starts with an empty segment would read back as an
    // authority; "/." keeps it a path.
    if (!r.opaque_path && r.path.starts_with("//")) href.append("/.");
  }
  url.path_start_ = href.size();
  href.append(r.path);
  if (r.query) {
    url.query_start_ = href.size();
    href.push_back('?');
    href.append(*r.query);
  }
  if (r.fragment) {
    url.fragment_start_ = href.size();
    href.push_back('#');
    href.append(*r.fragment);
  }
  url.port_ = r.port;
  url.host_kind_ = r.host_kind;
  // Derived from the scheme rather than copied from the record, so it always agrees with the
  // serialised scheme.
  url.special_ = is_special_scheme(r.scheme);
  url.opaque_path_ = r.opaque_path;
  return url;
}

Record Builder::record(const Url& url) {
  Record r;
  r.scheme = url.scheme();
  r.username = url.username();
  r.password = url.password();
  r.host_kind = url.host_kind();
  r.host = url.host();
  r.port = url.port();
  r.path = url.path();
  r.opaque_path = url.has_opaque_path();
  if (auto query = url.query()) r.query.emplace(*query);
  if (auto fragment = url.fragment()) r.fragment.emplace(*fragment);
  return r;
}

std::optional<std::uint16_t> Url::port_or_default() const {
  // An explicit port wins; otherwise the scheme's default, which is nullopt for file and for
  // non-special schemes.
  return port_ ? port_ : default_port(scheme());
}

std::size_t Url::path_end() const {
  if (query_start_ != npos) return query_start_;
  if (fragment_start_ != npos) return fragment_start_;
  return href_.size();
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == npos) return std::nullopt;
  const std::size_t end = fragment_start_ != npos ? fragment_start_ : href_.size();
  return part(query_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == npos) return std::nullopt;
  return part(fragment_start_ + 1, href_.size());
}

bool Url::set_scheme(std::string_view value) {
  // What the basic URL parser does with `value` + ":" from the scheme start state.
  std::string scheme;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == ':') break;
    // The first character must be an ASCII letter and each later one a scheme code point; anything
    // else refuses the whole value and leaves the Url unchanged.
    if (scheme.empty() ? !is_ascii_alpha(c) : !is_scheme_code_point(c)) return false;
    scheme.push_back(ascii_lower(c));
  }
  if (scheme.empty()) return false;
  // A special scheme may only be swapped for another special one, and a non-special one for a
  // non-special one.
  if (is_special_scheme(scheme) != special_) return false;
  if (scheme == "file" && (!username().empty() || !password().empty() || port_)) return false;
  if (this->scheme() == "file" && host_kind_ == HostKind::Empty) return false;

  Record r = Builder::record(*this);
  r.scheme = std::move(scheme);
  if (r.port == default_port(r.scheme)) r.port.reset();
  *this = Builder::build(r);
  return true;
}

std::expected<Url, ParseError> parse(std::string_view input) {
  auto record = parse_record(input, nullptr);
  if (!record) return std::unexpected(record.error());
  return Builder::build(*record);
}

std::expected<Url, ParseError> parse(std::string_view input, const Url& base) {
  const Record base_record = Builder::record(base);
  auto record = parse_record(input, &base_record);
  if (!record) return std::unexpected(record.error());
  return Builder::build(*record);
}

}  // namespace quillkit::url
