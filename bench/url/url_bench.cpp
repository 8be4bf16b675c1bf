// Parsing the relay URLs that settings files and callers send: a bare host, a port, a path,
// a query, and host names that need lowering.

#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "quillkit/url/url.hpp"

namespace {

// Eight inputs, each a different shape for the parser: with and without a trailing slash, explicit
// ports, a mixed-case host, a query string, an IPv4 literal and localhost.
constexpr std::array<std::string_view, 8> kRelayUrls = {
    "wss://relay.example.com",
    "wss://relay.example.com/",
    "wss://nos.lol",
    "wss://relay.damus.example:443",
    "ws://127.0.0.1:7777",
    "wss://Relay.Example.COM/nostr",
    "wss://relay.example.com:4848/v1?token=abc",
    "ws://localhost:8080/",
};

// Each iteration parses all eight URLs, so items processed is iterations times the array size:
// 1,000 iterations count as 8,000 parses.
void parse_relay_urls(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view text : kRelayUrls) {
      auto url = quillkit::url::parse(text);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRelayUrls.size()));
}
BENCHMARK(parse_relay_urls);

void nip11_request_url(benchmark::State& state) {
  for (auto _ : state) {
    // Times one parse followed by a scheme change; the returned flag and the URL both go through
    // DoNotOptimize so neither call can be dropped.
    auto url = quillkit::url::parse("wss://relay.example.com/nostr");
    bool changed = url->set_scheme("https");
    benchmark::DoNotOptimize(changed);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(nip11_request_url);

void parse_international_domain(benchmark::State& state) {
  for (auto _ : state) {
    // The host holds non-ASCII bytes written as hex escapes; the literal is split right after the
    // last escape so the letters that follow are not read as more hex digits.
    auto url = quillkit::url::parse(
        "wss://b\xC3\xBC"
        "cher.example/");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_international_domain);

}  // namespace

BENCHMARK_MAIN();
