// YAML through yaml-cpp, which throws its syntax errors: they are caught here. yaml-cpp leaves
// every scalar as text, so plain scalars are typed here by the YAML 1.2 core schema.

#include <fmt/format.h>
#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "tree.hpp"

namespace quillkit::settings::detail {
namespace {

// A scalar explicitly tagged with this stays text and is not typed.
constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (const auto word : words) {
    if (text == word) return true;
  }
  return false;
}

// Base 8 accepts 0 to 7, base 10 accepts 0 to 9, and base 16 accepts hex digits in either case.
// Empty text fails, so "0x", "+" or "-" alone are not integers.
bool all_digits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool digit = base == 16 ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                                  : c >= '0' && c < static_cast<char>('0' + base);
    if (!digit) return false;
  }
  return true;
}

// An integer of the core schema (decimal with optional sign, 0o octal, 0x hex); one too large
// for 64 bits becomes a float, as the JSON reader does it.
std::optional<json::Value> core_integer(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  bool negative = false;
  // A sign is allowed only on decimals, so "-0x10" fails all_digits and is not an integer. "0o17"
  // gives 15 and "007" gives 7.
  if (text.starts_with("0o") || text.starts_with("0x")) {
    base = text[1] == 'o' ? 8 : 16;
    digits.remove_prefix(2);
  } else if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    digits.remove_prefix(1);
  }
  if (!all_digits(digits, base)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // A negative magnitude above 2^63 does not fit in int64. For example, -9223372036854775808 stays
  // an integer but -9223372036854775809 becomes a double, like an unsigned overflow.
  if (error == std::errc::result_out_of_range || (negative && magnitude > std::uint64_t{1} << 63)) {
    double approx = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), approx);
    return json::Value(negative ? -approx : approx);
  }
  if (!negative) return json::Value(magnitude);
  // "-0" gives unsigned zero, matching integer() in tree.hpp, where non-negative numbers are
  // unsigned.
  if (magnitude == 0) return json::Value(std::uint64_t{0});
  // The unsigned subtraction wraps, and the conversion back is modular, so a magnitude of 2^63
  // gives the int64 minimum.
  return json::Value(static_cast<std::int64_t>(0 - magnitude));
}

std::size_t count_digits(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9')
    ++end;
  return end - from;
}

// The core schema's float without its sign: (\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
  // Also matches "12", but core_integer is tried first. "1." and ".5" pass, while ".", "1e" and
  // "e5" fail.
  std::size_t i = count_digits(text, 0);
  const bool whole = i > 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction = count_digits(text, i + 1);
    if (!whole && fraction == 0) return false;
    i += 1 + fraction;
  } else if (!whole) {
    return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t exponent = count_digits(text, i);
    if (exponent == 0) return false;
    i += exponent;
  }
  return i == text.size();
}

std::optional<json::Value> core_float(std::string_view text) {
  // Checked before the sign is stripped, so "-.nan" is not a float.
  if (one_of(text, {".nan", ".NaN", ".NAN"})) {
    return json::Value(std::numeric_limits<double>::quiet_NaN());
  }
  const bool negative = text.starts_with('-');
  std::string_view rest = text;
  // from_chars rejects a leading '+', so the sign is removed here and applied to the result.
  if (negative || text.starts_with('+')) rest.remove_prefix(1);
  if (one_of(rest, {".inf", ".Inf", ".INF"})) {
    const double infinity = std::numeric_limits<double>::infinity();
    return json::Value(negative ? -infinity : infinity);
  }
  if (!is_core_float(rest)) return std::nullopt;
  double value = 0;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return json::Value(negative ? -value : value);
}

json::Value plain_scalar(const std::string& text) {
  // The word lists come before the numbers, and everything unmatched stays a string, so "yes" is
  // text. Empty text is null.
  if (one_of(text, {"", "~", "null", "Null", "NULL"})) return json::Value();
  if (one_of(text, {"true", "True", "TRUE"})) return json::Value(true);
  if (one_of(text, {"false", "False", "FALSE"})) return json::Value(false);
  if (auto number = core_integer(text)) return *std::move(number);
  if (auto number = core_float(text)) return *std::move(number);
  return json::Value(text);
}

std::string at(const YAML::Mark& mark, std::string_view message) {
  if (mark.is_null()) return std::string(message);
  // yaml-cpp counts lines and columns from zero.
  return fmt::format("{} at line {} column {}", message, mark.line + 1, mark.column + 1);
}

// Every visited node costs one unit of the budget, and an alias is visited again wherever it is
// used.
class Converter {
 public:
  // Aliases let a small file name one node many times over; the budget stops a file from
  // growing without bound once they are expanded.
  explicit Converter(std::size_t budget) : budget_(budget) {}

  ReadResult convert(const YAML::Node& node, std::size_t depth) {
    // The depth is checked before the budget is spent.
    if (depth > kMaxDepth) return std::unexpected(at(node.Mark(), too_deep()));
    if (budget_ == 0) {
      return std::unexpected(at(node.Mark(), "too many nodes once aliases are expanded"));
    }
    --budget_;
    switch (node.Type()) {
      case YAML::NodeType::Scalar:
        // yaml-cpp tags quoted scalars "!", so they keep their text. Only other scalars are typed
        // by the core schema.
        if (node.Tag() == "!" || node.Tag() == kStrTag) return json::Value(node.Scalar());
        return plain_scalar(node.Scalar());
      case YAML::NodeType::Sequence: {
        json::Array list;
        list.reserve(node.size());
        for (const auto& element : node) {
          auto value = convert(element, depth + 1);
          if (!value) return value;
          list.push_back(*std::move(value));
        }
        return list;
      }
      case YAML::NodeType::Map: {
        json::Object table;
        for (const auto& member : node) {
          if (!member.first.IsScalar()) {
            return std::unexpected(at(member.first.Mark(), "a table key must be a scalar"));
          }
          auto value = convert(member.second, depth + 1);
          if (!value) return value;
          // Keys that fold to the same text merge as tables, or else the later value wins.
          insert_folded(table, member.first.Scalar(), *std::move(value));
        }
        return table;
      }
      // Both an empty node and an undefined one become null.
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        break;
    }
    return json::Value();
  }

 private:
  std::size_t budget_;
};

}  // namespace

ReadResult read_yaml(std::string_view text) {
  try {
    const YAML::Node root = YAML::Load(std::string(text));
    // For example, a 10-byte file allows 1034 nodes.
    return Converter(text.size() + 1024).convert(root, 0);
  } catch (const YAML::DeepRecursion& error) {
    return std::unexpected(at(error.mark, too_deep()));
  } catch (const YAML::Exception& error) {
    return std::unexpected(at(error.mark, error.msg));
  } catch (const std::exception& error) {
    return std::unexpected(std::string(error.what()));
  }
}

}  // namespace quillkit::settings::detail
