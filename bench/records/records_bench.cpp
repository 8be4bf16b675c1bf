// The listing as the daemon handles it: read from an event content into the record, written
// back as event content, and turned into the value form of a method result.

#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "records/src/listing.hpp"

namespace {

using quillfend::records::deserialize_listing;
using quillfend::records::QuillfenListing;

std::string listing_text() {
  std::ifstream in(std::string(QUILLFEND_DATA_DIR) + "/bench/listing.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The benchmark listing already read, or nothing with the benchmark marked as failed.
std::optional<QuillfenListing> loaded_listing(benchmark::State& state) {
  auto listing = deserialize_listing(listing_text());
  if (listing) return std::move(*listing);
  state.SkipWithError(listing.error().to_string().c_str());
  return std::nullopt;
}

void read_listing(benchmark::State& state) {
  const std::string text = listing_text();
  for (auto _ : state) {
    auto listing = deserialize_listing(text);
    if (!listing) state.SkipWithError(listing.error().to_string().c_str());
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_listing);

// Into a buffer that is kept, as a caller writing many contents would.
void write_listing_text(benchmark::State& state) {
  const auto listing = loaded_listing(state);
  if (!listing) return;
  std::string out;
  for (auto _ : state) {
    out.clear();
    quillkit::json::write_text_to(out, *listing);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(write_listing_text);

void serialize_listing(benchmark::State& state) {
  const auto listing = loaded_listing(state);
  if (!listing) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out = quillfend::records::serialize_listing(*listing);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(serialize_listing);

void listing_value_form(benchmark::State& state) {
  const auto listing = loaded_listing(state);
  if (!listing) return;
  for (auto _ : state) {
    auto value = quillfend::records::serialize_listing_value(*listing);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(listing_value_form);

}  // namespace

BENCHMARK_MAIN();
