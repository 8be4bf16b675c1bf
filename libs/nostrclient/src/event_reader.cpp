// Reading events straight from their JSON text: events are the bulk of what relays send, so
// this reader fills the record in one pass instead of building a dynamic value first.

#include <array>
#include <cstring>

#include "quillkit/nostrclient/event.hpp"
#include "quillkit/utf8/utf8.hpp"

namespace quillkit::nostrclient {
namespace {

// Nesting limit for the values of unknown members: a value reached at depth 128 is refused, so 128
// nested empty arrays pass and 129 fail.
constexpr int kMaxDepth = 128;

// Bytes that a string may hold as they are: printable ASCII other than the quote and the
// backslash. Everything else takes the slow path (escapes, UTF-8 checks, refusals).
constexpr std::array<bool, 256> make_plain() {
  // DEL (0x7f) counts as plain; bytes from 0x80 up do not, so every non-ASCII byte goes through
  // the UTF-8 check.
  std::array<bool, 256> table{};
  for (int c = 0x20; c < 0x80; ++c)
    table[c] = c != '"' && c != '\\';
  return table;
}
constexpr auto kPlain = make_plain();

// Each field's value is its bit in the `seen` mask, and kFieldNames must list the names in this
// same order.
enum Field : unsigned { kId, kPubkey, kCreatedAt, kKind, kTags, kContent, kSig, kFieldCount };
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "id", "pubkey", "created_at", "kind", "tags", "content", "sig"};

class Reader {
 public:
  // begin_ is kept only so that errors can report p_'s byte offset.
  explicit Reader(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  [[nodiscard]] std::expected<Event, EventReadError> read() {
    Event event;
    if (!read_event(event)) return std::unexpected(EventReadError{std::move(error_)});
    return event;
  }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  std::string error_;
  // Reused buffer for keys, hex strings and skipped strings; its content lasts only until the next
  // read into it.
  std::string scratch_;

  // Always returns false, so callers write `return fail(...)`; the first failure ends the read,
  // and its message is the one reported.
  bool fail(std::string_view what) {
    error_ = "invalid event: ";
    error_ += what;
    error_ += " at byte ";
    error_ += std::to_string(p_ - begin_);
    return false;
  }

  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
      ++p_;
  }

  bool at(char c) const { return p_ < end_ && *p_ == c; }

  bool expect(char c, std::string_view what) {
    skip_ws();
    if (!at(c)) return fail(what);
    ++p_;
    return true;
  }

  // An empty object gets through the member loop and is then refused for the first missing field
  // in mask order: "{}" gives "invalid event: missing field `id` at byte 2". After the object only
  // whitespace may follow.
  bool read_event(Event& event) {
    if (!expect('{', "expected an object")) return false;
    unsigned seen = 0;
    if (!read_sequence('}', [&] { return read_member(event, seen); })) return false;
    for (unsigned f = 0; f < kFieldCount; ++f) {
      if (!(seen & (1u << f))) return fail("missing field `" + std::string(kFieldNames[f]) + "`");
    }
    skip_ws();
    if (p_ != end_) return fail("trailing characters");
    return true;
  }

  bool read_member(Event& event, unsigned& seen) {
    skip_ws();
    if (!at('"')) return fail("key must be a string");
    scratch_.clear();
    if (!read_string(scratch_)) return false;
    unsigned field = 0;
    while (field < kFieldCount && kFieldNames[field] != scratch_)
      ++field;
    if (field < kFieldCount) {
      if (seen & (1u << field)) return fail("duplicate field `" + scratch_ + "`");
      seen |= 1u << field;
    }
    if (!expect(':', "expected `:`")) return false;
    skip_ws();
    switch (field) {
      case kId:
        return read_hex(event.id.bytes, "`id` must be 64 hex digits");
      case kPubkey:
        return read_hex(event.pubkey.bytes, "`pubkey` must be 64 hex digits");
      case kSig:
        return read_hex(event.sig.bytes, "`sig` must be 128 hex digits");
      case kCreatedAt:
        return read_uint(event.created_at, "`created_at` must be an unsigned integer");
      case kKind: {
        // Read as 64 bits first, so a kind of 70000 is reported as out of range rather than
        // wrapped into 16 bits.
        std::uint64_t kind = 0;
        if (!read_uint(kind, "`kind` must be an integer from 0 to 65535")) return false;
        if (kind > 0xffff) return fail("`kind` must be an integer from 0 to 65535");
        event.kind = static_cast<std::uint16_t>(kind);
        return true;
      }
      case kTags:
        return read_tags(event.tags);
      case kContent:
        if (!at('"')) return fail("`content` must be a string");
        return read_string(event.content);
      default:
        return skip_value(0);
    }
  }

  bool read_hex(std::span<std::uint8_t> out, std::string_view what) {
    // The digits are read as a JSON string, escapes included, and then decoded into the field's
    // bytes; a refusal from decode_hex gives the field's own message.
    if (!at('"')) return fail(what);
    scratch_.clear();
    if (!read_string(scratch_)) return false;
    if (!decode_hex(scratch_, out)) return fail(what);
    return true;
  }

  // Digits only: a sign, a fraction or an exponent makes it something else than a count.
  bool read_uint(std::uint64_t& out, std::string_view what) {
    // The caller has already skipped whitespace; a leading '-' or '+' fails here. A '0' followed
    // by a digit, as in "01", is refused, while "0" alone passes.
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return fail(what);
    if (*p_ == '0' && p_ + 1 < end_ && p_[1] >= '0' && p_[1] <= '9') {
      return fail("invalid number");
    }
    std::uint64_t n = 0;
    for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_) {
      const auto digit = static_cast<std::uint64_t>(*p_ - '0');
      // n * 10 + digit stays in range exactly when n <= (UINT64_MAX - digit) / 10: with n =
      // 1844674407370955161, digit 5 gives UINT64_MAX and digit 6 fails.
      if (n > (UINT64_MAX - digit) / 10) return fail(what);
      n = n * 10 + digit;
    }
    // A number such as 5.0 or 5e3 is refused instead of being read as 5 with the rest left over.
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return fail(what);
    out = n;
    return true;
  }

  bool read_tags(Tags& tags) {
    constexpr std::string_view kTagsExpected = "`tags` must be an array of arrays of strings";
    if (!at('[')) return fail(kTagsExpected);
    ++p_;
    return read_sequence(']', [&] {
      skip_ws();
      if (!at('[')) return fail(kTagsExpected);
      ++p_;
      // The tag is appended before its strings are read, so an empty inner array gives an empty
      // tag; on failure the whole read fails and the partial tag is discarded with the event.
      Tag& tag = tags.emplace_back();
      return read_sequence(']', [&] {
        skip_ws();
        if (!at('"')) return fail(kTagsExpected);
        return read_string(tag.emplace_back());
      });
    });
  }

  // The elements or members of a container whose opening bracket has been consumed, up to and
  // including its closing bracket.
  template <typename ReadOne>
  bool read_sequence(char close, ReadOne read_one) {
    // Whitespace is skipped here only before the first element, so each read_one must skip its own
    // leading whitespace, as every caller's lambda does. A trailing comma, as in ["a",], hands the
    // closing bracket to read_one, which refuses it.
    skip_ws();
    if (at(close)) {
      ++p_;
      return true;
    }
    for (;;) {
      if (!read_one()) return false;
      skip_ws();
      if (p_ == end_)
        return fail(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
      const char c = *p_++;
      if (c == close) return true;
      if (c != ',') {
        // Stepping back makes the reported offset that of the unexpected character.
        --p_;
        return fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
      }
    }
  }

  bool read_string(std::string& out) {
    if (!at('"')) return fail("expected a string");
    ++p_;
    for (;;) {
      const char* run = p_;
      // Plain runs are copied with one append; the loop stops only at a quote, a backslash, a
      // control byte, a non-ASCII byte or the end.
      while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)])
        ++p_;
      out.append(run, p_);
      if (p_ == end_) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!read_escape(out)) return false;
      } else if (c < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      } else if (!read_utf8(out)) {
        return false;
      }
    }
  }

  bool read_escape(std::string& out) {
    ++p_;
    if (p_ == end_) return fail("EOF while parsing a string");
    const char c = *p_++;
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return fail("invalid escape");
    }
  }

  // Needs four characters; decode_hex yields two bytes, high byte first, so "00e9" gives 0x00e9.
  bool read_hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) return fail("EOF while parsing a string");
    std::array<std::uint8_t, 2> bytes{};
    if (!decode_hex(std::string_view(p_, 4), bytes)) return fail("invalid escape");
    p_ += 4;
    out = (std::uint32_t{bytes[0]} << 8) | bytes[1];
    return true;
  }

  bool read_unicode_escape(std::string& out) {
    std::uint32_t cp = 0;
    if (!read_hex4(cp)) return false;
    if (cp >= 0xdc00 && cp <= 0xdfff) return fail("lone trailing surrogate in hex escape");
    if (cp >= 0xd800 && cp <= 0xdbff) {
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return fail("lone leading surrogate in hex escape");
      }
      p_ += 2;
      std::uint32_t low = 0;
      if (!read_hex4(low)) return false;
      if (low < 0xdc00 || low > 0xdfff) return fail("lone leading surrogate in hex escape");
      cp = 0x10000 + ((cp - 0xd800) << 10) + (low - 0xdc00);
    }
    utf8::append(out, cp);
    return true;
  }

  // One well-formed UTF-8 sequence, copied as it is.
  bool read_utf8(std::string& out) {
    // utf8::sequence_at gives the byte length of the sequence at the cursor, or a negative value
    // when it is not well formed; the bytes are copied unchanged.
    const std::ptrdiff_t length =
        utf8::sequence_at(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), 0);
    if (length < 0) return fail("invalid UTF-8");
    out.append(p_, static_cast<std::size_t>(length));
    p_ += length;
    return true;
  }

  // Only the word itself is matched; whatever follows it is judged by the enclosing read_sequence,
  // so "truex" fails there.
  bool skip_literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return fail("expected value");
    }
    p_ += word.size();
    return true;
  }

  bool skip_number() {
    auto digits = [this] {
      const char* start = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
        ++p_;
      return p_ != start;
    };
    // JSON number grammar: an optional minus, then a lone zero or a run of digits, then an
    // optional fraction and an optional exponent, each needing at least one digit; "-0.5e+3"
    // passes, while "1." and "-" fail.
    if (at('-')) ++p_;
    if (at('0')) {
      ++p_;
      if (p_ < end_ && *p_ >= '0' && *p_ <= '9') return fail("invalid number");
    } else if (!digits()) {
      return fail("invalid number");
    }
    if (at('.')) {
      ++p_;
      if (!digits()) return fail("invalid number");
    }
    if (at('e') || at('E')) {
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!digits()) return fail("invalid number");
    }
    return true;
  }

  // Members we do not know are checked to be JSON and dropped.
  bool skip_value(int depth) {
    if (depth >= kMaxDepth) return fail("recursion limit exceeded");
    if (p_ == end_) return fail("EOF while parsing a value");
    switch (*p_) {
      case '"':
        // Skipped strings are still decoded into scratch_, so escapes and UTF-8 are checked even
        // in members that are dropped.
        scratch_.clear();
        return read_string(scratch_);
      case 't':
        return skip_literal("true");
      case 'f':
        return skip_literal("false");
      case 'n':
        return skip_literal("null");
      case '[':
        return skip_container(']', depth);
      case '{':
        return skip_container('}', depth);
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) return skip_number();
        return fail("expected value");
    }
  }

  // Consumes the opening bracket; object members need a string key and ':' before their value, and
  // every element is skipped one level deeper.
  bool skip_container(char close, int depth) {
    ++p_;
    return read_sequence(close, [&] {
      skip_ws();
      if (close == '}') {
        scratch_.clear();
        if (!read_string(scratch_) || !expect(':', "expected `:`")) return false;
        skip_ws();
      }
      return skip_value(depth + 1);
    });
  }
};

}  // namespace

// Each call builds its own Reader, so no state carries over between parses.
std::expected<Event, EventReadError> Event::from_json(std::string_view text) {
  return Reader(text).read();
}

}  // namespace quillkit::nostrclient
