/*
 * Scans JSON string bodies for the Reader. parse_string skips runs of bytes that need no decoding,
 * which plain_run finds eight at a time, and stops at a quote, a backslash or a control byte. With
 * validate set, parse_escape, hex4 and unicode_escape decode escapes into scratch_; otherwise
 * escapes are checked but nothing is copied. UTF-8 is checked only when a raw byte matched
 * bytes::kHighs.
 */
#include <array>
#include <cstdint>

#include "bytes.hpp"
#include "quillkit/json/reader.hpp"
#include "quillkit/utf8/utf8.hpp"

namespace quillkit::json {
namespace {

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end the plain run of a string: the quote, the backslash and control characters.
constexpr auto kStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 0x20; ++c)
    stops[c] = true;
  stops['"'] = true;
  stops['\\'] = true;
  return stops;
}();

// The end of the run of bytes from `pos` that need no decoding.
std::size_t plain_run(const char* data, std::size_t pos, std::size_t size, bool& high) {
  std::uint64_t seen = 0;
  const auto chunk_stops = [&](std::uint64_t chunk, std::size_t count) {
    const std::uint64_t special = bytes::special_bytes(chunk);
    if (special == 0) {
      seen |= chunk;
      pos += count;
      return false;
    }
    // first_special gives the count of plain bytes before the first special one. Only those low
    // 8*plain bits join seen; for example, plain 3 keeps 24 bits. Plain 0 is handled apart because
    // a shift by 64 is undefined.
    const unsigned plain = bytes::first_special(special);
    seen |= plain == 0 ? 0 : chunk & (~std::uint64_t{0} >> (64 - 8 * plain));
    pos += plain;
    return true;
  };
  bool stopped = false;
  while (!stopped && size - pos >= 8)
    stopped = chunk_stops(bytes::load(data + pos), 8);
  if (!stopped && pos < size) {
    // Fewer than eight bytes remain here. A text of eight or more bytes gets one load_tail that
    // ends at the text's end, while a shorter text is walked byte by byte with kStringStops.
    if (size >= 8) {
      chunk_stops(bytes::load_tail(data + size, size - pos), size - pos);
    } else {
      while (pos < size && !kStringStops[static_cast<unsigned char>(data[pos])]) {
        seen |= static_cast<unsigned char>(data[pos]);
        ++pos;
      }
    }
  }
  high = high || (seen & bytes::kHighs) != 0;
  return pos;
}

}  // namespace

// Expects pos_ just past the opening quote and leaves it past the closing one. out views text_
// when nothing was copied and scratch_ otherwise, so it holds only until scratch_ next changes.
bool Reader::parse_string(std::string_view& out, bool validate) {
  std::size_t start = pos_;
  bool copied = false;
  bool high = false;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  for (;;) {
    pos_ = plain_run(data, pos_, size, high);
    if (pos_ == size) return fail_here("EOF while parsing a string");
    const char c = data[pos_];
    if (c == '"') {
      if (copied) {
        scratch_.append(data + start, pos_ - start);
        out = scratch_;
      } else {
        out = text_.substr(start, pos_ - start);
      }
      ++pos_;
      // Strings whose raw bytes never matched kHighs skip the check; when it runs, it covers the
      // decoded text, escapes included.
      if (validate && high && !utf8::is_valid(out)) return fail_here("invalid unicode code point");
      return true;
    }
    if (c == '\\') {
      if (validate) {
        // scratch_ is cleared on the first escape only, so the text grows across later escapes of
        // the same string.
        if (!copied) scratch_.clear();
        scratch_.append(data + start, pos_ - start);
        copied = true;
      }
      ++pos_;
      if (!parse_escape(validate)) return false;
      start = pos_;
      continue;
    }
    ++pos_;
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::parse_escape(bool validate) {
  if (pos_ == text_.size()) return fail_here("EOF while parsing a string");
  const char c = text_[pos_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      return unicode_escape(validate);
    default:
      return fail_here("invalid escape");
  }
  if (validate) scratch_.push_back(plain);
  return true;
}

bool Reader::hex4(std::uint16_t& out) {
  if (text_.size() - pos_ < 4) {
    pos_ = text_.size();
    return fail_here("EOF while parsing a string");
  }
  int value = 0;
  bool ok = true;
  // All four digits are read even after a bad one; ok keeps the failure, and value is then never
  // stored. Example: "00e9" gives 0xE9.
  for (int k = 0; k < 4; ++k) {
    const int digit = hex_digit(static_cast<unsigned char>(text_[pos_ + k]));
    ok = ok && digit >= 0;
    value = value * 16 + digit;
  }
  pos_ += 4;
  if (!ok) return fail_here("invalid escape");
  out = static_cast<std::uint16_t>(value);
  return true;
}

bool Reader::unicode_escape(bool validate) {
  std::uint16_t unit = 0;
  if (!hex4(unit)) return false;
  // A value that is skipped may hold lone surrogates: nothing is decoded from it.
  if (!validate) return true;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  if (unit < 0xD800 || unit > 0xDBFF) {
    utf8::append(scratch_, unit);
    return true;
  }
  for (const char expected : {'\\', 'u'}) {
    if (pos_ == text_.size()) return fail_here("EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  std::uint16_t low = 0;
  if (!hex4(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  utf8::append(scratch_, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                             (static_cast<std::uint32_t>(low) - 0xDC00));
  return true;
}

}  // namespace quillkit::json
