// Decimal amounts as listings carry them: parse, normalise and print, one amount per item.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "quillkit/decimal/decimal.hpp"

namespace {

using quillkit::decimal::Decimal;

// Money, percent and quantity amounts of the sort a listing holds, a few with trailing zeros,
// a sign, underscores or many digits.
constexpr std::array<std::string_view, 16> kAmounts = {
    "14.50", "48.00", "220",   "250", "1",     "1.50",        "5",     "10",
    "100",   "0.050", "-0.00", "+7",  "1_000", "123456.7890", "99.99", "0.00001",
};

void parse_normalise_print(benchmark::State& state) {
  std::string out;
  out.reserve(64);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto parsed = Decimal::parse(kAmounts[i++ % kAmounts.size()]);
    if (!parsed) {
      state.SkipWithError("an amount did not parse");
      break;
    }
    out.clear();
    parsed->normalized().append_to(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(parse_normalise_print);

// A 28-digit mantissa: the wide path through the 96-bit arithmetic.
void parse_normalise_print_long(benchmark::State& state) {
  constexpr std::string_view kLong = "-7922816251426.433759354395033";
  std::string out;
  out.reserve(64);
  for (auto _ : state) {
    const auto parsed = Decimal::parse(kLong);
    out.clear();
    parsed->normalized().append_to(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(parse_normalise_print_long);

}  // namespace

BENCHMARK_MAIN();
