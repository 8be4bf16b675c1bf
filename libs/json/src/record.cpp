/*
 * Builds the error texts of record and variant decoding and reads the parts that pick a variant.
 * open_record enters an object or array and tells which one it found. fail_excess_elements reports
 * a sequence longer than expected. The read_tag_* functions turn a variant name, a one-member
 * object or, for held content, an index into a position in `names`, which lookup_variant matches
 * by exact string.
 */
#include "quillkit/json/record.hpp"

namespace quillkit::json::detail {

std::string describe(std::string_view kind, std::string_view name) {
  std::string out(kind);
  out.append(" ").append(name);
  return out;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_length(std::size_t found, std::string_view expecting) {
  return "invalid length " + std::to_string(found) + ", expected " + std::string(expecting);
}

std::string array_name(std::string_view kind, std::string_view name, std::size_t fields) {
  return describe(kind, name) + " with " + std::to_string(fields) +
         (fields == 1 ? " element" : " elements");
}

// A positive next_element result is read as another element, 0 as the end and a negative one as
// failure. The extra elements are skipped only to count them: with consumed 2 and [1,2,3,4] the
// message is "invalid length 4, expected 2 elements in sequence".
bool fail_excess_elements(Reader& r, bool& first, std::size_t consumed) {
  int next = r.next_element(first);
  if (next <= 0) return next == 0;
  std::size_t count = consumed;
  while (next > 0) {
    if (!r.skip_value()) return false;
    ++count;
    next = r.next_element(first);
  }
  if (next < 0) return false;
  return r.fail(invalid_length(
      count, std::to_string(consumed) +
                 (consumed == 1 ? " element in sequence" : " elements in sequence")));
}

// Returns 0 on failure, 1 for an object and 2 for an array; each fail call is joined by a comma so
// that 0 is returned after it.
int open_record(Reader& r, std::string_view kind, std::string_view name, bool array_form) {
  const int c = r.skip_ws();
  if (c == Reader::kEnd) return r.fail_peek("EOF while parsing a value"), 0;
  if (c != '{' && c != '[') return r.invalid_type(describe(kind, name)), 0;
  if (!r.enter()) return 0;
  r.eat();
  if (c == '[' && !array_form) {
    // The sequence is refused only once it was entered, so the fault stands after the "[".
    r.leave();
    return r.invalid_type("sequence", describe(kind, name)), 0;
  }
  return c == '{' ? 1 : 2;
}

// Example: two names give "`a` or `b`", three give "one of `a`, `b`, `c`", one gives "`a`" and
// none give an empty string.
std::string expected_variants(const std::string_view* names, std::size_t count) {
  std::string out;
  if (count == 2) {
    out.append("`").append(names[0]).append("` or `").append(names[1]).append("`");
    return out;
  }
  if (count > 2) out.append("one of ");
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out.append(", ");
    out.append("`").append(names[i]).append("`");
  }
  return out;
}

namespace {

bool lookup_variant(Reader& r, std::string_view given, const std::string_view* names,
                    std::size_t count, std::size_t& index) {
  for (std::size_t i = 0; i < count; ++i) {
    if (names[i] == given) {
      index = i;
      return true;
    }
  }
  return r.fail_here("unknown variant `" + std::string(given) + "`, expected " +
                     expected_variants(names, count));
}

// Held content names a variant by a string or by a one-member object whose value is null.
bool read_held_tag_member(Reader& r, const std::string_view* names, std::size_t count,
                          std::size_t& index) {
  // The single key names the variant, and its value is captured as raw text; a second key, or no
  // key at all, fails with kSingleKey.
  const int c = r.skip_ws();
  if (c == '"') return read_variant_name(r, names, count, index);
  if (c != '{') return r.invalid_type("string or map");
  r.eat();
  constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
  bool first = true;
  std::string_view key_view;
  int next = r.next_key(first, key_view);
  if (next < 0) return false;
  if (next == 0) return r.fail(std::string(kSingleKey));
  // Copied because the next next_key call overwrites key_view.
  const std::string key(key_view);
  std::string_view unit;
  if (!r.colon() || !r.capture_value(unit)) return false;
  next = r.next_key(first, key_view);
  if (next < 0) return false;
  if (next > 0) return r.fail(std::string(kSingleKey));
  r.eat();
  if (!lookup_variant(r, key, names, count, index)) return false;
  // The captured value is parsed by a Reader of its own, which must find a unit; that Reader's
  // error is carried over through adopt.
  Reader inner(unit, true);
  return inner.read_unit() || r.adopt(inner);
}

}  // namespace

bool read_variant_name(Reader& r, const std::string_view* names, std::size_t count,
                       std::size_t& index) {
  std::string_view given;
  return r.read_string(given, "variant identifier") &&
         lookup_variant(r, given, names, count, index);
}

bool read_tag_member(Reader& r, const std::string_view* names, std::size_t count,
                     std::size_t& index) {
  if (r.held()) return read_held_tag_member(r, names, count, index);
  const int c = r.skip_ws();
  if (c == '"') return read_variant_name(r, names, count, index);
  if (c == Reader::kEnd) return r.fail_peek("EOF while parsing a value");
  if (c != '{') return r.fail_peek("expected value");
  // {"name": null} names the variant as well.
  if (!r.enter()) return false;
  r.eat();
  const bool ok = read_variant_name(r, names, count, index) && r.colon() && r.read_unit();
  r.leave();
  if (!ok) return false;
  const int close = r.skip_ws();
  if (close == '}') {
    r.eat();
    return true;
  }
  return r.fail_here(close == Reader::kEnd ? "EOF while parsing an object" : "expected value");
}

bool read_tag_element(Reader& r, const std::string_view* names, std::size_t count,
                      std::size_t& index) {
  const int c = r.skip_ws();
  // Outside held content, or when no digit or '-' starts the value, the variant is read as a name.
  // Example with count 3: index 2 is taken, 5 or -1 fail as an invalid value expecting "variant
  // index 0 <= i < 3", and 1.5 fails as an invalid type.
  if (!r.held() || (c != '-' && (c < '0' || c > '9'))) {
    return read_variant_name(r, names, count, index);
  }
  // Held content may also give the variant by its index.
  Number number;
  if (!r.parse_number(number)) return false;
  if (number.kind == Number::Kind::UnsignedInt && number.u < count) {
    index = static_cast<std::size_t>(number.u);
    return true;
  }
  if (number.kind == Number::Kind::Floating) {
    return r.invalid_type(found_number(number), "variant identifier");
  }
  return r.invalid_value(found_number(number), "variant index 0 <= i < " + std::to_string(count));
}

}  // namespace quillkit::json::detail
