#pragma once

// Typed records: describe a record once and get its reading (map and array form, every record
// fault with its position), its text form (declared order) and its value form (a json::Value
// object, keys in ascending byte order).
//
//   struct Money {
//     Decimal amount;
//     Currency currency;
//     static constexpr auto json_shape() {
//       using namespace quillkit::json;
//       return record("QuillfenCoreMoney",  // "struct QuillfenCoreMoney" in faults
//                     field("amount", &Money::amount).also("price"),  // an extra key
//                     field("currency", &Money::currency));
//     }
//   };
//
//   struct Quantity {
//     Decimal amount;
//     Unit unit;
//     std::optional<std::string> label;    // std::optional: an optional field (null = absent)
//     static constexpr auto json_shape() { ...
//       field("label", &Quantity::label).omit_when_absent() ... }
//   };
//
//   struct StatusParams {
//     bool include_nip11 = false;
//     static constexpr auto json_shape() { ...
//       field("include_nip11", &StatusParams::include_nip11).or_default() ... }
//   };                                      // may be missing, also at the end of the array form
//
//   struct DiscountValue {                  // adjacently tagged: {"kind":"money","amount":{...}}
//     std::variant<Money, Percent> value;
//     static constexpr auto json_shape() {
//       return quillkit::json::tagged("QuillfenCoreDiscountValue", "kind", "amount",
//                                     &DiscountValue::value, "money", "percent");
//     }
//   };
//
//   auto money = quillkit::json::read<Money>(text);    // std::expected<Money, json::Error>
//   std::string text = quillkit::json::to_text(*money);
//   quillkit::json::Value value = quillkit::json::to_value(*money);
//
// Field types: std::string, bool, std::uint16_t, std::uint32_t, std::uint64_t, double,
// json::Value, std::vector<T>, std::optional<T>, described records and tagged enumerations, and
// scalars carried as strings whose parser gives an error text:
//
//   template <>
//   struct quillkit::json::Codec<Currency> : TextCodec<Currency, parse_currency, currency_text> {};
//
// where parse_currency(std::string_view) gives std::expected<Currency, E> (E a text or a type
// with to_string()) and currency_text(const Currency&) gives the written text.
//
// A type that cannot carry json_shape() (one of another library) is described outside it:
//   template <> struct quillkit::json::Shape<Metadata> { static constexpr auto get() {...} };
// The bodies of tagged variants are declared with struct_variant(...) ("struct variant X::Y",
// read from an object only). A record that keeps the members it does not declare says
// record(...).keep_others(&T::others) with a json::Object member. Records read into a
// value-initialised T, so fields left to their default keep T's own.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "quillkit/json/codec.hpp"
#include "quillkit/json/reader.hpp"
#include "quillkit/json/shape.hpp"
#include "quillkit/json/value.hpp"

namespace quillkit::json {

// --- records --------------------------------------------------------------------------------

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsRecordShape : std::false_type {};
template <class T, class... F>
struct IsRecordShape<RecordShape<T, F...>> : std::true_type {};

template <class T>
struct IsTaggedShape : std::false_type {};
template <class T, class V, std::size_t N>
struct IsTaggedShape<TaggedShape<T, V, N>> : std::true_type {};

template <class T>
concept Described = requires {
  Shape<T>::get();
};

std::string describe(std::string_view kind, std::string_view name);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length(std::size_t found, std::string_view expecting);
std::string array_name(std::string_view kind, std::string_view name, std::size_t fields);
// Held content with more elements than were read: "invalid length 3, expected 2 elements in
// sequence". Skips the rest of the array to count it.
bool fail_excess_elements(Reader& r, bool& first, std::size_t consumed);
// Opens an object (or, when `array_form`, an array) for a record-like type named `kind name`
// in a type fault. 1 for an object, 2 for an array (bracket consumed), 0 on failure.
int open_record(Reader& r, std::string_view kind, std::string_view name, bool array_form = true);

template <class T>
class RecordCodec {
  static constexpr auto kShape = Shape<T>::get();
  static constexpr std::size_t kFields = std::tuple_size_v<decltype(kShape.fields)>;
  static_assert(kFields <= 64, "a record has at most 64 fields");

  struct Key {
    std::string_view text;
    std::size_t field = 0;
  };
  static constexpr std::size_t kKeys = std::apply(
      [](const auto&... f) { return ((1 + f.extra_count) + ... + std::size_t{0}); }, kShape.fields);
  static constexpr std::array<Key, kKeys> kKeyTable = [] {
    std::array<Key, kKeys> table{};
    std::size_t next = 0;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                table[next++] = {f.key, index};
                for (std::size_t e = 0; e < f.extra_count; ++e)
                  table[next++] = {f.extra_keys[e], index};
                ++index;
              }(),
              ...);
        },
        kShape.fields);
    return table;
  }();

  template <std::size_t I>
  using MemberAt = typename std::tuple_element_t<I, decltype(kShape.fields)>::member_type;

 public:
  static bool read(Reader& r, T& out) {
    const int form = open_record(r, kShape.kind, kShape.name, kShape.array_form);
    if (form == 0) return false;
    const bool ok = form == 1 ? read_map(r, out) : read_array(r, out);
    r.leave();
    return form == 1 ? r.end_object(ok) : r.end_array(ok);
  }

  static void write(std::string& out, const T& v) {
    out.push_back('{');
    bool first = true;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (omitted(f, v)) return;
                if (!first) out.push_back(',');
                first = false;
                write_string(out, f.key);
                out.push_back(':');
                Codec<typename std::decay_t<decltype(f)>::member_type>::write(out, v.*(f.member));
              }(),
              ...);
        },
        kShape.fields);
    if constexpr (kShape.others != nullptr) {
      for (const auto& [key, member] : v.*(kShape.others)) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, key);
        out.push_back(':');
        write_to(out, member);
      }
    }
    out.push_back('}');
  }

  static Value to_value(const T& v) {
    Object members;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (omitted(f, v)) return;
                members.emplace(std::string(f.key),
                                Codec<typename std::decay_t<decltype(f)>::member_type>::to_value(
                                    v.*(f.member)));
              }(),
              ...);
        },
        kShape.fields);
    if constexpr (kShape.others != nullptr) {
      for (const auto& [key, member] : v.*(kShape.others))
        members.emplace(key, member);
    }
    return Value(std::move(members));
  }

 private:
  template <class F>
  static bool omitted(const F& f, const T& v) {
    if constexpr (IsOptional<typename F::member_type>::value) {
      return f.omit_absent && !(v.*(f.member)).has_value();
    } else {
      return false;
    }
  }

  static int find(std::string_view key) {
    for (const Key& k : kKeyTable) {
      if (k.text.size() == key.size() && k.text == key) return static_cast<int>(k.field);
    }
    return -1;
  }

  static bool read_other(Reader& r, T& out, std::string_view key) {
    if constexpr (kShape.others == nullptr) {
      (void)out;
      (void)key;
      return r.skip_value();
    } else {
      // The key may live in the reader's scratch space: copy it before the value is read.
      return r.read_value((out.*(kShape.others))[std::string(key)]);
    }
  }

  template <std::size_t I>
  static bool read_field(Reader& r, T& out) {
    return Codec<MemberAt<I>>::read(r, out.*(std::get<I>(kShape.fields).member));
  }

  template <std::size_t... I>
  static bool read_field_at(Reader& r, T& out, std::size_t index, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = read_field<I>(r, out), true) : false) || ...);
    return ok;
  }

  static bool read_map(Reader& r, T& out) {
    std::uint64_t seen = 0;
    bool first = true;
    for (;;) {
      std::string_view key;
      const int next = r.next_key(first, key);
      if (next < 0) return false;
      if (next == 0) break;
      const int index = find(key);
      if (index < 0) {
        if (!r.colon() || !read_other(r, out, key)) return false;
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << index;
      if ((seen & bit) != 0) return r.fail(duplicate_field(name_of(index)));
      seen |= bit;
      if (!r.colon() || !read_field_at(r, out, static_cast<std::size_t>(index),
                                       std::make_index_sequence<kFields>{})) {
        return false;
      }
    }
    return check_missing(r, seen, std::make_index_sequence<kFields>{});
  }

  static constexpr std::array<std::string_view, kFields> kDeclared =
      std::apply([](const auto&... f) { return std::array<std::string_view, kFields>{f.key...}; },
                 kShape.fields);

  static std::string_view name_of(int index) { return kDeclared[static_cast<std::size_t>(index)]; }

  template <std::size_t I>
  static constexpr bool may_be_missing() {
    return IsOptional<MemberAt<I>>::value || std::get<I>(kShape.fields).defaulted;
  }

  template <std::size_t... I>
  static bool check_missing(Reader& r, std::uint64_t seen, std::index_sequence<I...>) {
    bool ok = true;
    (void)((may_be_missing<I>() || (seen & (std::uint64_t{1} << I)) != 0 ||
            (ok = r.fail(missing_field(std::get<I>(kShape.fields).key)), false)) &&
           ...);
    return ok;
  }

  static bool read_array(Reader& r, T& out) {
    bool first = true;
    bool ended = false;
    std::size_t consumed = 0;
    const bool ok =
        read_elements(r, out, first, ended, consumed, std::make_index_sequence<kFields>{});
    if (!ok) return false;
    if (ended || !r.held()) return true;
    return fail_excess_elements(r, first, consumed);
  }

  template <std::size_t... I>
  static bool read_elements(Reader& r, T& out, bool& first, bool& ended, std::size_t& consumed,
                            std::index_sequence<I...>) {
    const auto element = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if (!ended) {
        const int next = r.next_element(first);
        if (next < 0) return false;
        if (next > 0) {
          ++consumed;
          return read_field<J>(r, out);
        }
        ended = true;
      }
      if (std::get<J>(kShape.fields).defaulted) return true;
      return r.fail(invalid_length(consumed, array_name(kShape.kind, kShape.name, kFields)));
    };
    return (element(std::integral_constant<std::size_t, I>{}) && ...);
  }
};

// Variant names in a fault: "`a` or `b`", or "one of `a`, `b`, `c`".
std::string expected_variants(const std::string_view* names, std::size_t count);
// Reads a variant name given as a string; unknown names are refused where they were read.
bool read_variant_name(Reader& r, const std::string_view* names, std::size_t count,
                       std::size_t& index);
// The tag as the value of the tag key, and as the first element of the array form.
bool read_tag_member(Reader& r, const std::string_view* names, std::size_t count,
                     std::size_t& index);
bool read_tag_element(Reader& r, const std::string_view* names, std::size_t count,
                      std::size_t& index);

template <class T>
class TaggedCodec {
  static constexpr auto kShape = Shape<T>::get();
  using Variant = std::remove_cvref_t<decltype(std::declval<T&>().*(kShape.member))>;
  static constexpr std::size_t kVariants = std::variant_size_v<Variant>;

  enum Key : int { kFailed = -1, kNone = 0, kTag = 1, kContent = 2 };

 public:
  static bool read(Reader& r, T& out) {
    const int form = open_record(r, "adjacently tagged enum", kShape.name);
    if (form == 0) return false;
    const bool ok = form == 1 ? read_map(r, out) : read_array(r, out);
    r.leave();
    return form == 1 ? r.end_object(ok) : r.end_array(ok);
  }

  static void write(std::string& out, const T& v) {
    const Variant& variant = v.*(kShape.member);
    out.push_back('{');
    write_string(out, kShape.tag);
    out.push_back(':');
    write_string(out, kShape.variants[variant.index()]);
    out.push_back(',');
    write_string(out, kShape.content);
    out.push_back(':');
    std::visit([&]<class A>(const A& body) { Codec<A>::write(out, body); }, variant);
    out.push_back('}');
  }

  static Value to_value(const T& v) {
    const Variant& variant = v.*(kShape.member);
    Object members;
    members.emplace(std::string(kShape.tag), Value(kShape.variants[variant.index()]));
    members.emplace(
        std::string(kShape.content),
        std::visit([]<class A>(const A& body) { return Codec<A>::to_value(body); }, variant));
    return Value(std::move(members));
  }

 private:
  static std::string name() { return describe("adjacently tagged enum", kShape.name); }

  // The next key that is the tag or the content key; other members are skipped.
  static Key next_relevant(Reader& r, bool& first) {
    for (;;) {
      std::string_view key;
      const int next = r.next_key(first, key);
      if (next < 0) return kFailed;
      if (next == 0) return kNone;
      if (key == kShape.tag) return kTag;
      if (key == kShape.content) return kContent;
      if (!r.colon() || !r.skip_value()) return kFailed;
    }
  }

  static bool no_more_keys(Reader& r, bool& first) {
    switch (next_relevant(r, first)) {
      case kFailed:
        return false;
      case kTag:
        return r.fail(duplicate_field(kShape.tag));
      case kContent:
        return r.fail(duplicate_field(kShape.content));
      case kNone:
        break;
    }
    return true;
  }

  static bool read_tag(Reader& r, std::size_t& index) {
    return r.colon() && read_tag_member(r, kShape.variants.data(), kVariants, index);
  }

  static bool read_map(Reader& r, T& out) {
    bool first = true;
    const Key key = next_relevant(r, first);
    if (key == kFailed) return false;
    if (key == kNone) return r.fail(missing_field(kShape.tag));
    std::size_t index = 0;
    if (key == kTag) {
      if (!read_tag(r, index)) return false;
      const Key second = next_relevant(r, first);
      if (second == kFailed) return false;
      if (second == kTag) return r.fail(duplicate_field(kShape.tag));
      if (second == kNone) return r.fail(missing_field(kShape.content));
      return r.colon() && read_body(r, out, index) && no_more_keys(r, first);
    }
    // The content came first: hold its text until the tag says how to read it.
    std::string_view held;
    if (!r.colon() || !r.capture_value(held)) return false;
    const Key second = next_relevant(r, first);
    if (second == kFailed) return false;
    if (second == kContent) return r.fail(duplicate_field(kShape.content));
    if (second == kNone) return r.fail(missing_field(kShape.tag));
    if (!read_tag(r, index)) return false;
    Reader inner(held, true);
    if (!read_body(inner, out, index)) return r.adopt(inner);
    return no_more_keys(r, first);
  }

  static bool read_array(Reader& r, T& out) {
    bool first = true;
    int next = r.next_element(first);
    if (next < 0) return false;
    if (next == 0) return r.fail(invalid_length(0, name()));
    std::size_t index = 0;
    if (!read_tag_element(r, kShape.variants.data(), kVariants, index)) return false;
    next = r.next_element(first);
    if (next < 0) return false;
    if (next == 0) return r.fail(invalid_length(1, name()));
    if (!read_body(r, out, index)) return false;
    return !r.held() || fail_excess_elements(r, first, 2);
  }

  static bool read_body(Reader& r, T& out, std::size_t index) {
    return read_body_at(r, out.*(kShape.member), index, std::make_index_sequence<kVariants>{});
  }

  template <std::size_t... I>
  static bool read_body_at(Reader& r, Variant& out, std::size_t index, std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = Codec<std::variant_alternative_t<I, Variant>>::read(
                              r, out.template emplace<I>()),
                          true)
                       : false) ||
           ...);
    return ok;
  }
};

}  // namespace detail

template <detail::Described T>
requires detail::IsRecordShape<std::remove_cvref_t<decltype(Shape<T>::get())>>::value struct Codec<
    T> : detail::RecordCodec<T> {
};

template <detail::Described T>
requires detail::IsTaggedShape<std::remove_cvref_t<decltype(Shape<T>::get())>>::value struct Codec<
    T> : detail::TaggedCodec<T> {
};

}  // namespace quillkit::json
