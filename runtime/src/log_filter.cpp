/*
 * Parses comma-separated log filter directives into a LogFilter and answers whether a level and
 * target pass it; each directive is a bare level or "module::path=level". parse rejects the whole
 * text at the first bad directive, while parse_lenient keeps the good ones and collects one
 * message per bad one. add keeps target directives ordered longest first, so enabled can stop at
 * the first, most specific, prefix match. filter_from_environment uses both parsers: a usable
 * environment value is read strictly and wins, and otherwise the fallback is read leniently, with
 * a diagnostic line for each thing ignored.
 */
#include "runtime/src/log_filter.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "quillkit/utf8/utf8.hpp"

namespace quillfend::runtime {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  // An all-blank text trims to empty, which callers treat as no directive.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // ranges::equal compares lengths first, so "inf" does not match "info"; only ASCII letters are
  // folded.
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::optional<std::uint8_t> parse_level(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kNames = {"off",  "error", "warn",
                                                             "info", "debug", "trace"};
  // The index is the level number: "off" is 0 and passes nothing, and "error" (1) through "trace"
  // (5) line up with LogLevel's values, so "WARN" gives 2.
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (equals_ignoring_case(text, kNames[i])) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

// Module paths: identifier segments joined by "::".
bool is_target(std::string_view text) {
  if (text.empty()) return false;
  std::size_t segment = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      // A colon must open a "::" right after a non-empty segment, so "a:b", "::a" and "a:::b" fail
      // here; a trailing "a::" fails at the end because its last segment is empty.
      if (segment == 0 || i + 1 >= text.size() || text[i + 1] != ':') return false;
      ++i;
      segment = 0;
      continue;
    }
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    if (!word) return false;
    ++segment;
  }
  return segment > 0;
}

struct Directive {
  std::optional<std::string_view> target;
  std::uint8_t level;
};

std::expected<Directive, std::string> parse_directive(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) {
    if (auto level = parse_level(text)) return Directive{std::nullopt, *level};
    return std::unexpected(fmt::format("invalid log filter directive \"{}\": not a level", text));
  }
  const auto target = trim(text.substr(0, equals));
  // Only the first '=' splits the text, so "a=b=c" has level text "b=c" and is refused.
  const auto level = parse_level(trim(text.substr(equals + 1)));
  // The target is checked first, so a text such as "=" with neither part valid reports the module
  // path.
  if (!is_target(target)) {
    return std::unexpected(
        fmt::format("invalid log filter directive \"{}\": not a module path", text));
  }
  if (!level) {
    return std::unexpected(fmt::format("invalid log filter directive \"{}\": not a level", text));
  }
  return Directive{target, *level};
}

// Calls visit with each non-empty directive text in order.
template <typename Visit>
void for_each_directive(std::string_view directives, Visit&& visit) {
  while (true) {
    const auto comma = directives.find(',');
    // Pieces are trimmed and empty ones skipped, so "warn, ,quillfend=debug," yields two
    // directives.
    if (const auto one = trim(directives.substr(0, comma)); !one.empty()) visit(one);
    if (comma == std::string_view::npos) return;
    directives.remove_prefix(comma + 1);
  }
}

bool has_directive(std::string_view directives) {
  bool found = false;
  for_each_directive(directives, [&](std::string_view) { found = true; });
  return found;
}

}  // namespace

std::expected<LogFilter, std::string> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  std::optional<std::string> error;
  for_each_directive(directives, [&](std::string_view text) {
    // After the first failure the remaining pieces are ignored and the filter built so far is
    // dropped; only that first message is returned.
    if (error) return;
    if (auto directive = parse_directive(text)) {
      filter.add(directive->target, directive->level);
    } else {
      error = std::move(directive.error());
    }
  });
  if (error) return std::unexpected(std::move(*error));
  return filter;
}

LogFilter LogFilter::parse_lenient(std::string_view directives, std::vector<std::string>& skipped) {
  LogFilter filter;
  for_each_directive(directives, [&](std::string_view text) {
    if (auto directive = parse_directive(text)) {
      filter.add(directive->target, directive->level);
    } else {
      // skipped is only appended to, never cleared, so earlier contents stay.
      skipped.push_back(std::move(directive.error()));
    }
  });
  return filter;
}

void LogFilter::add(std::optional<std::string_view> target, std::uint8_t level) {
  if (!target) {
    default_level_ = level;
  } else {
    // A later directive for the same target replaces the earlier one.
    const auto same = std::ranges::find(targets_, *target, &TargetDirective::target);
    if (same != targets_.end()) {
      same->level = level;
    } else {
      targets_.push_back({std::string(*target), level});
      // Longest targets come first because enabled returns on the first match, which is then the
      // most specific one; the sort is stable, so targets of equal length keep their order.
      std::ranges::stable_sort(targets_, std::ranges::greater{},
                               [](const TargetDirective& d) { return d.target.size(); });
    }
  }
  // max_level_ is recomputed from every directive, since replacing a target's level can lower it.
  max_level_ = default_level_;
  for (const auto& directive : targets_)
    max_level_ = std::max(max_level_, directive.level);
}

bool LogFilter::enabled(LogLevel level, std::string_view target) const {
  const auto wanted = static_cast<std::uint8_t>(level);
  for (const auto& directive : targets_) {
    const std::string_view prefix = directive.target;
    const bool matches =
        target.starts_with(prefix) &&
        (target.size() == prefix.size() || target.substr(prefix.size()).starts_with("::"));
    if (matches) return wanted <= directive.level;
  }
  return wanted <= default_level_;
}

EnvironmentFilter filter_from_environment(const char* env_value,
                                          std::optional<std::string_view> default_directive) {
  EnvironmentFilter result;
  const std::string_view fallback = default_directive.value_or("info");
  if (env_value != nullptr) {
    const std::string_view value = env_value;
    std::optional<std::string> why_ignored;
    if (!quillkit::utf8::is_valid(value)) {
      why_ignored = "the value is not valid UTF-8";
    } else if (has_directive(value)) {
      auto parsed = LogFilter::parse(value);
      if (parsed) {
        result.filter = std::move(*parsed);
        // A valid value replaces the fallback entirely, so default_directive is not consulted.
        return result;
      }
      why_ignored = std::move(parsed.error());
    }
    if (why_ignored) {
      result.diagnostics.push_back(
          fmt::format("ignoring {}: {}; using \"{}\"", kLogFilterVariable, *why_ignored, fallback));
    }
  }
  std::vector<std::string> skipped;
  result.filter = LogFilter::parse_lenient(fallback, skipped);
  for (auto& line : skipped)
    result.diagnostics.push_back(fmt::format("ignoring {}", line));
  return result;
}

bool console_colour_from_environment(const char* no_color_value) {
  if (no_color_value == nullptr) return true;
  const std::string_view value = no_color_value;
  // Colour stays on when the value is empty or not valid UTF-8; any other value, "0" included,
  // turns it off.
  return value.empty() || !quillkit::utf8::is_valid(value);
}

}  // namespace quillfend::runtime
