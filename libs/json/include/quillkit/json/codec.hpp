/*
 * Each Codec specialisation gives three static functions: read fills a value from a Reader and
 * answers false on failure, with the error kept inside the Reader; write appends compact JSON
 * text; to_value builds a dynamic Value. The optional and vector codecs call Codec of their
 * element type, so nested types such as std::vector<std::optional<std::uint32_t>> are put together
 * at compile time. The read entry point drives one Reader over the whole text, while the other
 * entry points only forward to write or to_value.
 */
#pragma once

// How each field type is read, written as text and turned into a value: the scalars, the
// containers, scalars carried as strings (TextCodec), and the entry points over any of them.
// Records and tagged enumerations get theirs from record.hpp.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quillkit/json/reader.hpp"
#include "quillkit/json/value.hpp"

namespace quillkit::json {

// Reading, text form and value form of one type.
template <class T>
struct Codec;

// --- entry points ---------------------------------------------------------------------------

template <class T>
[[nodiscard]] std::expected<T, Error> read(std::string_view text) {
  // The Reader holds the first failure, whether it comes from the codec or from finish, so a
  // single error() call serves both; for example, reading "5 x" as std::uint16_t reads 5, then
  // finish refuses the trailing x.
  Reader reader(text);
  T out{};
  if (!Codec<T>::read(reader, out) || !reader.finish()) return std::unexpected(reader.error());
  return out;
}

template <class T>
void write_text_to(std::string& out, const T& value) {
  Codec<T>::write(out, value);
}

template <class T>
[[nodiscard]] std::string to_text(const T& value) {
  std::string out;
  Codec<T>::write(out, value);
  return out;
}

template <class T>
[[nodiscard]] Value to_value(const T& value) {
  return Codec<T>::to_value(value);
}
// --- scalars --------------------------------------------------------------------------------

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) {
    std::string_view text;
    if (!r.read_string(text)) return false;
    // The view does not own its bytes, so it is copied into out before the next read.
    out.assign(text);
    return true;
  }
  static void write(std::string& out, const std::string& v) { write_string(out, v); }
  static Value to_value(const std::string& v) { return Value(v); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(std::string& out, bool v) { out.append(v ? "true" : "false"); }
  static Value to_value(bool v) { return Value(v); }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return r.read_f64(out); }
  static void write(std::string& out, double v) { write_double(out, v); }
  static Value to_value(double v) { return Value(v); }
};

namespace detail {

template <class U>
struct UnsignedCodec {
  // The expecting text names the width in faults: size 2 gives "u16", size 4 gives "u32", and any
  // other size gives "u64".
  static constexpr std::string_view kExpecting = sizeof(U) == 2   ? "u16"
                                                 : sizeof(U) == 4 ? "u32"
                                                                  : "u64";
  static bool read(Reader& r, U& out) {
    std::uint64_t wide = 0;
    // The Reader parses into 64 bits and refuses anything above U's maximum, so the cast below
    // cannot truncate; for example, 70000 read as std::uint16_t is refused with "u16".
    if (!r.read_unsigned(wide, std::numeric_limits<U>::max(), kExpecting)) return false;
    out = static_cast<U>(wide);
    return true;
  }
  // Writing goes through a 64-bit Value, so these integers are written as text the same way a
  // dynamic value writes them.
  static void write(std::string& out, U v) { write_to(out, Value(static_cast<std::uint64_t>(v))); }
  static Value to_value(U v) { return Value(static_cast<std::uint64_t>(v)); }
};

template <class E>
std::string error_text(const E& error) {
  // Conversion to std::string is tried first, then std::string_view, and only then to_string().
  if constexpr (std::is_convertible_v<const E&, std::string>) {
    return std::string(error);
  } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(error));
  } else {
    return error.to_string();
  }
}

}  // namespace detail

template <>
struct Codec<std::uint16_t> : detail::UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : detail::UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : detail::UnsignedCodec<std::uint64_t> {};

// Any JSON, kept as a dynamic value.
template <>
struct Codec<Value> {
  static bool read(Reader& r, Value& out) { return r.read_value(out); }
  static void write(std::string& out, const Value& v) { write_to(out, v); }
  static Value to_value(const Value& v) { return v; }
};

// A scalar carried as a JSON string. Its parser's error text is reported where the enclosing
// record or list stops, like every fault of a record's own rules.
template <class T, auto Parse, auto Format>
struct TextCodec {
  static bool read(Reader& r, T& out) {
    std::string_view text;
    if (!r.read_string(text)) return false;
    auto parsed = Parse(text);
    // The string was already consumed, so the fault is raised without a place, through fail.
    if (!parsed) return r.fail(detail::error_text(parsed.error()));
    out = std::move(*parsed);
    return true;
  }
  static void write(std::string& out, const T& v) { write_string(out, Format(v)); }
  static Value to_value(const T& v) { return Value(std::string(Format(v))); }
};

// --- containers -----------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Reader& r, std::optional<T>& out) {
    bool is_null = false;
    // When the next value is not null, nothing is consumed, so Codec<T> reads from the same
    // position.
    if (!r.read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    // emplace engages the optional first; if the inner read fails, out stays engaged with a partly
    // read value.
    return Codec<T>::read(r, out.emplace());
  }
  static void write(std::string& out, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(out, *v);
    } else {
      out.append("null");
    }
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(); }
};

template <class T>
struct Codec<std::vector<T>> {
  static bool read(Reader& r, std::vector<T>& out) {
    // leave undoes the depth counted by open, even when the items failed; end_array then consumes
    // "]" or places the items' failure.
    if (!r.open('[', "a sequence")) return false;
    const bool ok = read_items(r, out);
    r.leave();
    return r.end_array(ok);
  }
  static void write(std::string& out, const std::vector<T>& v) {
    out.push_back('[');
    // Each element after the first is preceded by a comma, so an empty vector writes "[]".
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i != 0) out.push_back(',');
      Codec<T>::write(out, v[i]);
    }
    out.push_back(']');
  }
  static Value to_value(const std::vector<T>& v) {
    Array items;
    items.reserve(v.size());
    for (const T& item : v)
      items.push_back(Codec<T>::to_value(item));
    return Value(std::move(items));
  }

 private:
  static bool read_items(Reader& r, std::vector<T>& out) {
    bool first = true;
    for (;;) {
      const int next = r.next_element(first);
      // A result of 0 means "]" and ends the list successfully, while -1 means the reader has
      // already failed.
      if (next <= 0) return next == 0;
      // Most lists are short: one allocation instead of growing through 1, 2 and 4.
      if constexpr (sizeof(T) <= 1024) {
        if (out.empty()) out.reserve(4);
      }
      // A value-initialised element is appended and then read in place; on failure it stays in
      // out.
      if (!Codec<T>::read(r, out.emplace_back())) return false;
    }
  }
};

}  // namespace quillkit::json
