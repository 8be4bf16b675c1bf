#pragma once

// The descriptions of records and tagged enumerations (see record.hpp for their use).

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <variant>

#include "quillkit/json/value.hpp"

namespace quillkit::json {

// A record's description; by default T::json_shape().
template <class T>
struct Shape {};
template <class T>
requires requires {
  T::json_shape();
}
struct Shape<T> {
  static constexpr auto get() { return T::json_shape(); }
};

// --- descriptions ---------------------------------------------------------------------------

template <class Owner, class Member>
struct Field {
  using owner_type = Owner;
  using member_type = Member;
  static constexpr std::size_t kMaxExtraKeys = 4;

  std::string_view key;
  Member Owner::*member;
  std::array<std::string_view, kMaxExtraKeys> extra_keys{};
  std::size_t extra_count = 0;
  bool defaulted = false;
  bool omit_absent = false;

  // A second key under which the field is also read (map form only).
  constexpr Field also(std::string_view extra) const {
    Field out = *this;
    out.extra_keys.at(out.extra_count++) = extra;
    return out;
  }
  // May be missing: the field keeps its default, also when it is left out at the end of the
  // array form.
  constexpr Field or_default() const {
    Field out = *this;
    out.defaulted = true;
    return out;
  }
  // An absent optional field is left out of both written forms instead of written as null.
  constexpr Field omit_when_absent() const {
    Field out = *this;
    out.omit_absent = true;
    return out;
  }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
  return Field<Owner, Member>{.key = key, .member = member};
}

template <class T, class... Fields>
struct RecordShape {
  std::string_view kind;  // "struct" or "struct variant"
  std::string_view name;
  std::tuple<Fields...> fields;
  bool array_form = true;
  Object T::*others = nullptr;

  // Members of the map form whose key no field has are kept here instead of dropped, and
  // written after the fields, in ascending byte order.
  constexpr RecordShape keep_others(Object T::*member) const {
    RecordShape out = *this;
    out.others = member;
    return out;
  }
};

template <class First, class... Rest>
constexpr auto record(std::string_view name, First first, Rest... rest) {
  using T = typename First::owner_type;
  return RecordShape<T, First, Rest...>{"struct", name, {first, rest...}};
}

// The body of one variant of a tagged enumeration ("struct variant Discount::Mass"): read from
// an object only.
template <class First, class... Rest>
constexpr auto struct_variant(std::string_view name, First first, Rest... rest) {
  using T = typename First::owner_type;
  return RecordShape<T, First, Rest...>{"struct variant", name, {first, rest...}, false};
}

template <class T, class Variant, std::size_t N>
struct TaggedShape {
  std::string_view name;
  std::string_view tag;
  std::string_view content;
  Variant T::*member;
  std::array<std::string_view, N> variants;
};

// An adjacently tagged enumeration: one variant name per alternative of the std::variant, in
// the order of its alternatives.
template <class T, class Variant, class... Names>
constexpr auto tagged(std::string_view name, std::string_view tag, std::string_view content,
                      Variant T::*member, Names... variants) {
  static_assert(sizeof...(Names) == std::variant_size_v<Variant>,
                "one variant name per alternative");
  return TaggedShape<T, Variant, sizeof...(Names)>{
      name, tag, content, member, {std::string_view(variants)...}};
}

}  // namespace quillkit::json
