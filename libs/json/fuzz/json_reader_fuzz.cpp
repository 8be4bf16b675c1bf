// Any bytes give a value or one error; a value read back from its own text is the same value
// and writes the same text; typed reading (held content included) gives a record or one error.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillkit/json/record.hpp"
#include "quillkit/json/value.hpp"

namespace {

using namespace quillkit::json;

// Combines an alias ("n"), an optional marked omit_when_absent and an optional double marked
// or_default in one record.
struct Inner {
  std::string name;
  std::optional<std::uint32_t> count;
  std::optional<double> ratio;
  static constexpr auto json_shape() {
    return record("FuzzInner", field("name", &Inner::name).also("n"),
                  field("count", &Inner::count).omit_when_absent(),
                  field("ratio", &Inner::ratio).or_default());
  }
};

struct Body {
  std::vector<Inner> items;
  bool flag = false;
  static constexpr auto json_shape() {
    return struct_variant("FuzzChoice::Body", field("items", &Body::items),
                          field("flag", &Body::flag).or_default());
  }
};

// A tagged variant whose alternatives are a record, a struct variant and an array, so the reader's
// dispatch on the kind tag meets each content form.
struct Choice {
  std::variant<Inner, Body, std::vector<std::uint16_t>> value;
  static constexpr auto json_shape() {
    return tagged("FuzzChoice", "kind", "amount", &Choice::value, "inner", "body", "list");
  }
};

struct Outer {
  std::vector<Choice> choices;
  std::optional<Value> extra;
  static constexpr auto json_shape() {
    return record("FuzzOuter", field("choices", &Outer::choices),
                  field("extra", &Outer::extra).or_default());
  }
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Round trip on the untyped tree: the written text must parse to an equal value and write the
  // same text again, so writing must not depend on anything but the value.
  if (const auto value = parse(text)) {
    const std::string written = write(*value);
    const auto again = parse(written);
    check(again.has_value());
    check(*again == *value);
    check(write(*again) == written);
  } else {
    check(!value.error().message.empty());
  }

  if (const auto outer = read<Outer>(text)) {
    // Texts are compared rather than records, because none of these structs defines equality.
    const auto again = read<Outer>(to_text(*outer));
    check(again.has_value());
    check(to_text(*again) == to_text(*outer));
    check(write(to_value(*again)) == write(to_value(*outer)));
  }

  // Every raw member text the splitter returns must parse as JSON by itself.
  if (const auto members = split_object_raw(text)) {
    for (const RawMember& member : *members)
      check(parse(member.raw).has_value());
  }
  return 0;
}
