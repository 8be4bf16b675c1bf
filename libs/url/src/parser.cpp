// The basic URL parser of the URL Standard, one member function per state. The input is read
// as bytes: every decision the parser makes is about an ASCII character, and the bytes of other
// characters are percent-encoded one at a time, which gives the same text as encoding whole
// code points. Where a state would only copy characters, it takes the whole run at once.

#include <algorithm>
#include <cstddef>
#include <optional>

#include "code_points.hpp"
#include "host.hpp"
#include "percent_encode.hpp"
#include "quillkit/utf8/utf8.hpp"
#include "record.hpp"

namespace quillkit::url {
namespace {

using Kind = ParseError::Kind;

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Only a is lowered, so b must already be lowercase; "%2E" then matches "%2e".
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != b[i]) return false;
  }
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || iequals(s, "%2e");
}

bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

using Step = std::optional<ParseError>;
constexpr Step kNext = std::nullopt;

Step fail(Kind kind) {
  return ParseError(kind);
}

class Parser {
 public:
  Parser(std::string_view input, const Record* base) : input_(input), base_(base) {}

  // Each iteration hands the current state one character, then advances. The position at
  // input_.size() reads as kEof, so each run ends by showing the state the end of input. A state
  // that moves p_ back gets the same character again under its new state.
  std::expected<Record, ParseError> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++p_) {
      if (Step error = step(at(p_))) return std::unexpected(*error);
      if (p_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  // Positions before 0 or past the end read as kEof, so looking one ahead needs no bounds check.
  [[nodiscard]] int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
               : kEof;
  }
  [[nodiscard]] std::string_view from_pointer() const {
    return input_.substr(std::min(static_cast<std::size_t>(p_), input_.size()));
  }
  // A character that ends the authority, the host or the port.
  [[nodiscard]] bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  [[nodiscard]] bool is_slash(int c) const { return c == '/' || (special_ && c == '\\'); }

  // The run of input from the pointer up to the first character for which `stop` holds. The
  // pointer is left on the run's last character, so that the state sees the stopping one next,
  // just as if it had taken the run one character at a time.
  template <typename Stop>
  std::string_view take_run(Stop stop) {
    // Every caller first checks that the current character does not satisfy stop, so the run is at
    // least one byte long and p_ never moves backwards here.
    const auto begin = static_cast<std::size_t>(p_);
    std::size_t end = begin;
    while (end < input_.size() && !stop(static_cast<unsigned char>(input_[end])))
      ++end;
    p_ = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(begin, end - begin);
  }

  [[nodiscard]] std::string_view slice() const {
    return input_.substr(slice_begin_, slice_end_ - slice_begin_);
  }
  // The offset comes from the run's data pointer, so run must be a view into input_. Only the
  // first run after a clear sets the start; later runs just move the end, keeping the slice one
  // contiguous range.
  void extend_slice(std::string_view run) {
    const auto begin = static_cast<std::size_t>(run.data() - input_.data());
    if (slice_begin_ == slice_end_) slice_begin_ = begin;
    slice_end_ = begin + run.size();
  }
  void clear_slice() { slice_begin_ = slice_end_ = 0; }

  // special_ is recomputed on every scheme change because is_slash, ends_authority and the choice
  // of encode set depend on it.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  void set_host(Host host) {
    url_.host_kind = host.kind;
    url_.host = std::move(host.text);
  }
  // emplace makes the query present even when nothing follows, so "x?" keeps an empty query,
  // distinct from having none.
  void begin_query() {
    url_.query.emplace();
    state_ = State::Query;
  }
  void begin_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  // Drops the last path segment, except the drive letter that a file path starts with.
  void shorten_path() {
    std::string& path = url_.path;
    if (url_.scheme == "file" && path.size() == 3 && path[0] == '/' && is_ascii_alpha(path[1]) &&
        path[2] == ':') {
      return;
    }
    const auto slash = path.rfind('/');
    if (slash != std::string::npos) path.erase(slash);
  }

  Step step(int c) {
    switch (state_) {
      case State::SchemeStart:
        return scheme_start(c);
      case State::Scheme:
        return scheme(c);
      case State::NoScheme:
        return no_scheme(c);
      case State::SpecialRelativeOrAuthority:
        return special_relative_or_authority(c);
      case State::PathOrAuthority:
        return path_or_authority(c);
      case State::Relative:
        return relative(c);
      case State::RelativeSlash:
        return relative_slash(c);
      case State::SpecialAuthoritySlashes:
        return special_authority_slashes(c);
      case State::SpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes(c);
      case State::Authority:
        return authority(c);
      case State::Host:
        return host(c);
      case State::Port:
        return port(c);
      case State::File:
        return file(c);
      case State::FileSlash:
        return file_slash(c);
      case State::FileHost:
        return file_host(c);
      case State::PathStart:
        return path_start(c);
      case State::Path:
        return path(c);
      case State::OpaquePath:
        return opaque_path(c);
      case State::Query:
        return query(c);
      case State::Fragment:
        return fragment(c);
    }
    return kNext;
  }

  Step scheme_start(int c) {
    // The scheme state reads the first letter again, together with the rest of the scheme.
    state_ = is_ascii_alpha(c) ? State::Scheme : State::NoScheme;
    --p_;
    return kNext;
  }

  Step scheme(int c) {
    if (is_scheme_code_point(c)) {
      extend_slice(take_run([](int ch) { return !is_scheme_code_point(ch); }));
      return kNext;
    }
    if (c != ':') {
      // Not a scheme after all: read the whole input again as a relative URL.
      clear_slice();
      state_ = State::NoScheme;
      // -1 because run increments p_ before the next step, which then reads position 0.
      p_ = -1;
      return kNext;
    }
    set_scheme(ascii_lowercase(slice()));
    clear_slice();
    // A special scheme with a base of the same scheme may be relative, as "http:foo" against an
    // http base; other special schemes go on to the authority. A non-special scheme followed by
    // '/' skips that slash and may have an authority; without one it takes an opaque path, as in
    // "mailto:x".
    if (url_.scheme == "file") {
      state_ = State::File;
    } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
      state_ = State::SpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = State::SpecialAuthoritySlashes;
    } else if (at(p_ + 1) == '/') {
      state_ = State::PathOrAuthority;
      ++p_;
    } else {
      url_.opaque_path = true;
      state_ = State::OpaquePath;
    }
    return kNext;
  }

  Step no_scheme(int c) {
    // Input without a scheme needs a base. A base with an opaque path only accepts input starting
    // with '#', which keeps its path and query and reads a new fragment.
    if (base_ == nullptr) return fail(Kind::RelativeUrlWithoutBase);
    if (base_->opaque_path) {
      if (c != '#') return fail(Kind::RelativeUrlWithCannotBeABaseBase);
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      begin_fragment();
      return kNext;
    }
    state_ = base_->scheme == "file" ? State::File : State::Relative;
    --p_;
    return kNext;
  }

  Step special_relative_or_authority(int c) {
    if (c == '/' && at(p_ + 1) == '/') {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++p_;
    } else {
      state_ = State::Relative;
      --p_;
    }
    return kNext;
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = State::Authority;
    } else {
      state_ = State::Path;
      --p_;
    }
    return kNext;
  }

  // The URL starts as a copy of the base without its fragment and stays so at EOF. '?' keeps the
  // base path, '#' keeps the path and query, and any other character drops the query and last
  // segment before the path state rereads it. Base path "/a/b" with input "c" gives "/a/c".
  Step relative(int c) {
    set_scheme(base_->scheme);
    if (is_slash(c)) {
      state_ = State::RelativeSlash;
      return kNext;
    }
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      shorten_path();
      state_ = State::Path;
      --p_;
    }
    return kNext;
  }

  Step relative_slash(int c) {
    // For special schemes a second slash or backslash begins an authority; otherwise a lone slash
    // starts an absolute path under the base's authority.
    if (special_ && is_slash(c)) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      copy_authority_from_base();
      state_ = State::Path;
      --p_;
    }
    return kNext;
  }

  // Missing slashes are tolerated: "http:h" also reaches the authority, with the pointer moved
  // back so 'h' is read again.
  Step special_authority_slashes(int c) {
    state_ = State::SpecialAuthorityIgnoreSlashes;
    if (c == '/' && at(p_ + 1) == '/') {
      ++p_;
    } else {
      --p_;
    }
    return kNext;
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::Authority;
      --p_;
    }
    return kNext;
  }

  // The slice collects the text since the last '@'. At each '@' that text is credentials: the
  // first ':' splits username from password, and later ones are escaped. For "a:b@c@h", the first
  // '@' gives username "a" and password "b", and the second appends "%40c" to the password.
  Step authority(int c) {
    if (c == '@') {
      // An earlier "@" belongs to the credentials and is escaped in them.
      if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username).append("%40");
      at_sign_seen_ = true;
      for (char ch : slice()) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_encoded(password_token_seen_ ? url_.password : url_.username, ch,
                       EncodeSet::Userinfo);
      }
      clear_slice();
    } else if (ends_authority(c)) {
      if (at_sign_seen_ && slice().empty()) return fail(Kind::EmptyHost);
      // Moves back to the first byte after the last '@', so the host state reads the host from its
      // start. In "u@h/", the pointer on '/' goes back two places and the loop's increment lands
      // on 'h'.
      p_ -= static_cast<std::ptrdiff_t>(slice().size()) + 1;
      clear_slice();
      state_ = State::Host;
    } else {
      extend_slice(take_run([this](int ch) { return ch == '@' || ends_authority(ch); }));
    }
    return kNext;
  }

  Step host(int c) {
    // inside_brackets_ keeps the colons of an IPv6 literal from being taken as the port separator.
    if (c == ':' && !inside_brackets_) {
      if (slice().empty()) return fail(Kind::EmptyHost);
      if (Step error = parse_slice_as_host()) return error;
      state_ = State::Port;
    } else if (ends_authority(c)) {
      // The terminator is left for the path-start state. Only special URLs reject an empty host
      // here; a non-special one becomes an empty opaque host.
      --p_;
      if (special_ && slice().empty()) return fail(Kind::EmptyHost);
      if (Step error = parse_slice_as_host()) return error;
      state_ = State::PathStart;
    } else if (c == '[' || c == ']' || c == ':') {  // a ":" here is inside brackets
      if (c != ':') inside_brackets_ = c == '[';
      extend_slice(input_.substr(static_cast<std::size_t>(p_), 1));
    } else {
      extend_slice(take_run(
          [this](int ch) { return ch == ':' || ch == '[' || ch == ']' || ends_authority(ch); }));
    }
    return kNext;
  }

  Step parse_slice_as_host() {
    auto parsed = parse_host(slice(), !special_);
    if (!parsed) return parsed.error();
    set_host(std::move(*parsed));
    clear_slice();
    return kNext;
  }

  Step port(int c) {
    if (is_ascii_digit(c)) {
      extend_slice(take_run([](int ch) { return !is_ascii_digit(ch); }));
      return kNext;
    }
    if (!ends_authority(c)) return fail(Kind::InvalidPort);
    if (!slice().empty()) {
      unsigned value = 0;
      for (char digit : slice()) {
        // Checking after each digit keeps value at most 655359, so it cannot wrap, and "65536"
        // fails.
        value = value * 10 + static_cast<unsigned>(digit - '0');
        if (value > 65535) return fail(Kind::InvalidPort);
      }
      const auto number = static_cast<std::uint16_t>(value);
      // A port equal to default_port for the scheme is left unset; an empty port, as in "h:/",
      // leaves port untouched.
      if (number == default_port(url_.scheme)) {
        url_.port.reset();
      } else {
        url_.port = number;
      }
      clear_slice();
    }
    state_ = State::PathStart;
    --p_;
    return kNext;
  }

  Step file(int c) {
    set_scheme("file");
    // The host starts empty; a file URL reads one only after two slashes or copies the base's.
    url_.host_kind = HostKind::Empty;
    url_.host.clear();
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
      return kNext;
    }
    if (base_ == nullptr || base_->scheme != "file") {
      state_ = State::Path;
      --p_;
      return kNext;
    }
    // Against a file base the input is resolved like in the relative state. A path starting with a
    // drive letter, as in "C:/x", replaces the base path instead of shortening it.
    url_.host_kind = base_->host_kind;
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      if (starts_with_windows_drive_letter(from_pointer())) {
        url_.path.clear();
      } else {
        shorten_path();
      }
      state_ = State::Path;
      --p_;
    }
    return kNext;
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
      return kNext;
    }
    // A single slash keeps the base's host and, unless the input has its own drive letter, the
    // base path's drive-letter segment: base "/C:/a" with input "/x" gives "/C:/x".
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host_kind = base_->host_kind;
      url_.host = base_->host;
      const std::string_view base_path = base_->path;
      const std::string_view first = base_path.substr(0, base_path.find('/', 1));
      if (!starts_with_windows_drive_letter(from_pointer()) && first.size() == 3 &&
          is_ascii_alpha(first[1]) && first[2] == ':') {
        url_.path.append(first);
      }
    }
    state_ = State::Path;
    --p_;
    return kNext;
  }

  Step file_host(int c) {
    auto ends_file_host = [](int ch) {
      return ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#';
    };
    if (!ends_file_host(c)) {
      extend_slice(take_run(ends_file_host));
      return kNext;
    }
    --p_;
    if (is_windows_drive_letter(slice())) {
      // "file://C|/x" names a drive, not a host: the letter begins the first path segment.
      segment_.assign(slice().data(), 2);
      clear_slice();
      state_ = State::Path;
      return kNext;
    }
    if (slice().empty()) {
      url_.host_kind = HostKind::Empty;
      url_.host.clear();
    } else {
      auto parsed = parse_host(slice(), false);
      if (!parsed) return parsed.error();
      // parse_host lowercases domains, so "LOCALHOST" also becomes the empty host.
      if (parsed->text == "localhost") parsed = Host{HostKind::Empty, {}};
      set_host(std::move(*parsed));
      clear_slice();
    }
    state_ = State::PathStart;
    return kNext;
  }

  Step path_start(int c) {
    // Special URLs always enter the path and consume one leading slash or backslash. Non-special
    // ones consume only '/', and at EOF they keep an empty path.
    if (special_) {
      state_ = State::Path;
      if (c != '/' && c != '\\') --p_;
    } else if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      state_ = State::Path;
      if (c != '/') --p_;
    }
    return kNext;
  }

  Step path(int c) {
    if (c != kEof && !is_slash(c) && c != '?' && c != '#') {
      const auto segment =
          take_run([this](int ch) { return is_slash(ch) || ch == '?' || ch == '#'; });
      append_encoded(segment_, segment, EncodeSet::Path);
      return kNext;
    }
    const bool at_slash = is_slash(c);
    // ".." removes the last segment and "." adds nothing. When a dot segment ends the path at EOF,
    // '?' or '#', a '/' is still added, so "/a/b/.." gives "/a/".
    if (is_double_dot(segment_)) {
      shorten_path();
      if (!at_slash) url_.path.push_back('/');
    } else if (is_single_dot(segment_)) {
      if (!at_slash) url_.path.push_back('/');
    } else {
      // Only the first segment of a file path has "C|" turned into "C:".
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(segment_)) {
        segment_[1] = ':';
      }
      url_.path.push_back('/');
      url_.path.append(segment_);
    }
    segment_.clear();
    if (c == '?') begin_query();
    if (c == '#') begin_fragment();
    return kNext;
  }

  Step opaque_path(int c) {
    if (c == '?') {
      begin_query();
    } else if (c == '#') {
      begin_fragment();
    } else if (c == ' ') {
      // A space just before the query or fragment would be lost when the URL is read again
      // without them, so that one is escaped.
      const int following = at(p_ + 1);
      url_.path.append(following == '?' || following == '#' ? "%20" : " ");
    } else if (c != kEof) {
      // The run stops at spaces too, so each one goes through the branch above.
      const auto run = take_run([](int ch) { return ch == '?' || ch == '#' || ch == ' '; });
      append_encoded(url_.path, run, EncodeSet::C0Control);
    }
    return kNext;
  }

  Step query(int c) {
    if (c == '#') {
      begin_fragment();
    } else if (c != kEof) {
      append_encoded(*url_.query, take_run([](int ch) { return ch == '#'; }),
                     special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
    }
    return kNext;
  }

  Step fragment(int c) {
    if (c != kEof) {
      // A stop that never holds takes everything left, since the fragment runs to the end of
      // input.
      append_encoded(*url_.fragment, take_run([](int) { return false; }), EncodeSet::Fragment);
    }
    return kNext;
  }

  std::string_view input_;
  const Record* base_;
  Record url_;
  bool special_ = false;
  State state_ = State::SchemeStart;
  // The scheme, authority, host and port states read one contiguous piece of the input each,
  // kept as a range rather than copied; the path state's segment is escaped as it is read.
  std::size_t slice_begin_ = 0;
  std::size_t slice_end_ = 0;
  // The current path segment, already percent-encoded, held until a separator appends it to
  // url_.path.
  std::string segment_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // Signed because states set it to -1 to restart at, or reread, position 0.
  std::ptrdiff_t p_ = 0;
};

// Bytes of multi-byte UTF-8 are all 0x80 or above, so only ASCII controls and spaces are trimmed.
bool is_c0_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

// Invalid UTF-8 is replaced first. Leading and trailing C0 controls and spaces are then trimmed,
// and tabs and newlines anywhere are removed. cleaned owns any rewritten text and outlives the
// parser, whose views point into it. The stripped text is built in a separate string because input
// may still view cleaned.
std::expected<Record, ParseError> parse_record(std::string_view input, const Record* base) {
  std::string cleaned;
  if (!utf8::is_valid(input)) {
    cleaned = utf8::replace_invalid(input);
    input = cleaned;
  }
  while (!input.empty() && is_c0_or_space(input.front()))
    input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back()))
    input.remove_suffix(1);
  if (std::ranges::any_of(input, is_tab_or_newline)) {
    std::string without;
    without.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) without.push_back(c);
    }
    cleaned = std::move(without);
    input = cleaned;
  }
  return Parser(input, base).run();
}

}  // namespace quillkit::url
