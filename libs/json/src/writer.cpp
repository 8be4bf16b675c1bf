/*
 * Serializes a Value to compact JSON text. write_to visits the variant and recurses into arrays
 * and objects; strings go through write_escaped, integers through to_chars and doubles through
 * write_double. Escaping finds the bytes to replace with next_special, eight bytes at a time where
 * it can, and copies the runs between them unchanged. Members are written in the order the Object
 * iterates them.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "bytes.hpp"
#include "quillkit/json/value.hpp"

namespace quillkit::json {
namespace {

// The escape of every byte that needs one ("" for the others).
constexpr auto kEscapes = [] {
  std::array<std::string_view, 256> escapes{};
  constexpr std::string_view kControls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c)
    escapes[c] = kControls[c];
  escapes['"'] = "\\\"";
  escapes['\\'] = "\\\\";
  return escapes;
}();

void append_integer(std::string& out, auto number) {
  // 24 bytes hold any 64-bit integer: at most 20 digits and a sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out.append(digits, end);
}

// The index of the first byte at or after `from` that needs an escape, or the size.
std::size_t next_special(const char* data, std::size_t from, std::size_t size) {
  std::size_t i = from;
  while (size - i >= 8) {
    const std::uint64_t special = bytes::special_bytes(bytes::load(data + i));
    if (special != 0) return i + bytes::first_special(special);
    i += 8;
  }
  if (i == size) return size;
  if (size >= 8) {
    const std::uint64_t special = bytes::special_bytes(bytes::load_tail(data + size, size - i));
    return special == 0 ? size : i + bytes::first_special(special);
  }
  while (i < size && kEscapes[static_cast<unsigned char>(data[i])].empty())
    ++i;
  return i;
}

}  // namespace

void write_escaped(std::string& out, std::string_view text) {
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t special = next_special(data, 0, size);
  std::size_t run = 0;  // start of the bytes not yet written
  // Each turn appends the plain run, then the one escape from kEscapes, and resumes one byte
  // later.
  while (special < size) {
    out.append(data + run, special - run);
    out.append(kEscapes[static_cast<unsigned char>(data[special])]);
    run = special + 1;
    special = next_special(data, run, size);
  }
  out.append(data + run, size - run);
}

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  write_escaped(out, text);
  out.push_back('"');
}

// The shortest digits that read back as the same float, laid out as 45.0, 0.5, 0.00001, 1e-6,
// 1e16 and 1.5e17: plain notation while the decimal exponent stays in [-5, 16), exponent form
// (without "+") outside it.
void write_double(std::string& out, double number) {
  // NaN and infinities have no JSON form and are written as null; zero keeps its sign as -0.0.
  if (!std::isfinite(number)) {
    out.append("null");
    return;
  }
  if (number == 0.0) {
    out.append(std::signbit(number) ? "-0.0" : "0.0");
    return;
  }
  char buffer[40];
  const auto end =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific).ptr;
  const char* p = buffer;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[20];
  int length = 0;
  // The scientific form, e.g. "1.25e+02" after any sign, is split into the digits "125" and the
  // exponent 2, with the '+' skipped before from_chars.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[length++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
  // Examples: 45 is "4.5e+01", kk 2, written "45.0"; 123.456 gives kk 3 and "123.456"; 1e-05 gives
  // kk -4 and "0.00001"; 1e-06 gives kk -5, out of range, and "1e-6"; 1e16 gives kk 17 and "1e16".
  const int kk = exponent + 1;  // digits before the decimal point
  if (length <= kk && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(kk - length), '0');
    out.append(".0");
  } else if (0 < kk && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (-5 < kk && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    // One digit goes before the point and the exponent from to_chars (kk - 1) follows without a
    // '+', e.g. 1.5e17.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    append_integer(out, kk - 1);
  }
}

void write_to(std::string& out, const Value& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) const { out.append("null"); }
    void operator()(bool b) const { out.append(b ? "true" : "false"); }
    void operator()(std::uint64_t u) const { append_integer(out, u); }
    void operator()(std::int64_t i) const { append_integer(out, i); }
    void operator()(double d) const { write_double(out, d); }
    void operator()(const std::string& s) const { write_string(out, s); }
    void operator()(const Array& items) const {
      // Items and members are separated by commas with no whitespace.
      out.push_back('[');
      bool first = true;
      for (const Value& item : items) {
        if (!first) out.push_back(',');
        first = false;
        write_to(out, item);
      }
      out.push_back(']');
    }
    void operator()(const Object& members) const {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out.push_back(',');
        first = false;
        // Keys go through the same escaping as string values.
        write_string(out, key);
        out.push_back(':');
        write_to(out, member);
      }
      out.push_back('}');
    }
  };
  std::visit(Visitor{out}, value.storage());
}

std::string write(const Value& value) {
  std::string out;
  write_to(out, value);
  return out;
}

}  // namespace quillkit::json
