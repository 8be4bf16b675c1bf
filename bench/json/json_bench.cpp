// Reading and writing the benchmark listing: as a dynamic value, and typed into a record that
// mirrors its shape (decimal texts stay plain strings here; currency codes go through a text
// scalar so that path is measured too).

#include <benchmark/benchmark.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "quillkit/json/record.hpp"
#include "quillkit/json/value.hpp"

namespace bench {

// Holds a currency code as exactly three letters with no terminator, so code_text must always read
// a fixed length of three.
struct Code {
  char letters[3] = {};
};

// Rejects any text that is not three bytes long or that has a non-alphabetic byte, with the same
// message either way, and uppercases the rest: "eur" becomes EUR, while "EU1" fails at its third
// byte. Each byte is cast to unsigned char first because isalpha and toupper are undefined for
// negative values other than EOF.
inline std::expected<Code, std::string_view> parse_code(std::string_view text) {
  if (text.size() != 3) return std::unexpected("currency must be a 3-letter code");
  Code code;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isalpha(c) == 0) return std::unexpected("currency must be a 3-letter code");
    code.letters[i] = static_cast<char>(std::toupper(c));
  }
  return code;
}

// The view points into the Code's own array, so it is valid only while that Code lives.
inline std::string_view code_text(const Code& code) {
  return {code.letters, 3};
}

}  // namespace bench

// Pairs parse_code for reading with code_text for writing, so that Money's currency field goes
// through the text-scalar path.
template <>
struct quillkit::json::Codec<bench::Code>
    : TextCodec<bench::Code, bench::parse_code, bench::code_text> {};

namespace bench {

using quillkit::json::field;
using quillkit::json::record;
using quillkit::json::struct_variant;
using quillkit::json::tagged;
using Text = std::optional<std::string>;

struct Money {
  std::string amount;
  Code currency;
  static constexpr auto json_shape() {
    return record("BenchMoney", field("amount", &Money::amount),
                  field("currency", &Money::currency));
  }
};

struct Percent {
  std::string value;
  static constexpr auto json_shape() {
    return record("BenchPercent", field("value", &Percent::value));
  }
};

struct Quantity {
  std::string amount;
  std::string unit;
  // This is the only optional field in the file marked omit_when_absent; the Text fields of
  // Product, ListingQuantity and Location are not.
  Text label;
  static constexpr auto json_shape() {
    return record("BenchQuantity", field("amount", &Quantity::amount),
                  field("unit", &Quantity::unit),
                  field("label", &Quantity::label).omit_when_absent());
  }
};

struct Price {
  Money amount;
  Quantity quantity;
  static constexpr auto json_shape() {
    // Besides its own key, amount takes the extra names money and price through also, and quantity
    // takes per.
    return record("BenchPrice", field("amount", &Price::amount).also("money").also("price"),
                  field("quantity", &Price::quantity).also("per"));
  }
};

struct DiscountValue {
  std::variant<Money, Percent> value;
  static constexpr auto json_shape() {
    // The tag names are listed in the same order as the variant's alternatives: money for Money,
    // percent for Percent. Keep them aligned if an alternative is added or reordered.
    return tagged("BenchDiscountValue", "kind", "amount", &DiscountValue::value, "money",
                  "percent");
  }
};

struct QuantityOff {
  std::string ref_quantity;
  Quantity threshold;
  Money value;
  static constexpr auto json_shape() {
    // Each Discount alternative is declared with struct_variant rather than record, and Discount
    // selects among them by tag.
    return struct_variant(
        "BenchDiscount::Quantity", field("ref_quantity", &QuantityOff::ref_quantity),
        field("threshold", &QuantityOff::threshold), field("value", &QuantityOff::value));
  }
};

struct MassOff {
  Quantity threshold;
  Money value;
  static constexpr auto json_shape() {
    return struct_variant("BenchDiscount::Mass", field("threshold", &MassOff::threshold),
                          field("value", &MassOff::value));
  }
};

struct SubtotalOff {
  Money threshold;
  DiscountValue value;
  static constexpr auto json_shape() {
    return struct_variant("BenchDiscount::Subtotal", field("threshold", &SubtotalOff::threshold),
                          field("value", &SubtotalOff::value));
  }
};

struct TotalOff {
  Money total_min;
  Percent value;
  static constexpr auto json_shape() {
    return struct_variant("BenchDiscount::Total", field("total_min", &TotalOff::total_min),
                          field("value", &TotalOff::value));
  }
};

struct Discount {
  std::variant<QuantityOff, MassOff, SubtotalOff, TotalOff> value;
  static constexpr auto json_shape() {
    // There are four tag names for four alternatives, in order: quantity for QuantityOff, mass for
    // MassOff, subtotal for SubtotalOff and total for TotalOff.
    return tagged("BenchDiscount", "kind", "amount", &Discount::value, "quantity", "mass",
                  "subtotal", "total");
  }
};

struct Product {
  std::string key, title, category;
  Text summary, process, lot, location, profile, year;
  static constexpr auto json_shape() {
    return record("BenchProduct", field("key", &Product::key), field("title", &Product::title),
                  field("category", &Product::category), field("summary", &Product::summary),
                  field("process", &Product::process), field("lot", &Product::lot),
                  field("location", &Product::location), field("profile", &Product::profile),
                  field("year", &Product::year));
  }
};

struct ListingQuantity {
  Quantity value;
  Text label;
  std::optional<std::uint32_t> count;
  static constexpr auto json_shape() {
    return record("BenchListingQuantity", field("value", &ListingQuantity::value),
                  field("label", &ListingQuantity::label), field("count", &ListingQuantity::count));
  }
};

struct Location {
  std::string primary;
  Text city, region, country;
  std::optional<double> lat, lng;
  Text geohash;
  static constexpr auto json_shape() {
    return record("BenchLocation", field("primary", &Location::primary),
                  field("city", &Location::city), field("region", &Location::region),
                  field("country", &Location::country), field("lat", &Location::lat),
                  field("lng", &Location::lng), field("geohash", &Location::geohash));
  }
};

struct ImageSize {
  // Both sides default to 0, so a default-constructed size is 0 by 0.
  std::uint32_t w = 0, h = 0;
  static constexpr auto json_shape() {
    return record("BenchImageSize", field("w", &ImageSize::w), field("h", &ImageSize::h));
  }
};

struct Image {
  std::string url;
  std::optional<ImageSize> size;
  static constexpr auto json_shape() {
    return record("BenchImage", field("url", &Image::url), field("size", &Image::size));
  }
};

struct Listing {
  std::string d_tag;
  Product product;
  std::vector<ListingQuantity> quantities;
  std::vector<Price> prices;
  // Quantities and prices are plain vectors, while discounts, location and images are optional as
  // a whole, so their absence differs from an empty list.
  std::optional<std::vector<Discount>> discounts;
  std::optional<Location> location;
  std::optional<std::vector<Image>> images;
  static constexpr auto json_shape() {
    return record("BenchListing", field("d_tag", &Listing::d_tag),
                  field("product", &Listing::product), field("quantities", &Listing::quantities),
                  field("prices", &Listing::prices), field("discounts", &Listing::discounts),
                  field("location", &Listing::location), field("images", &Listing::images));
  }
};

// Reads the whole file in binary mode from the build-defined data directory. If the file cannot be
// opened, this yields an empty string rather than throwing.
std::string listing_text() {
  std::ifstream in(std::string(QUILLFEND_DATA_DIR) + "/bench/listing.json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void read_value(benchmark::State& state) {
  // The file is read once, outside the timed loop, so each iteration times only the parse. Bytes
  // processed are iterations times the input size.
  const std::string text = listing_text();
  for (auto _ : state) {
    auto value = quillkit::json::parse(text);
    if (!value) state.SkipWithError(value.error().to_string().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_value);

void write_value(benchmark::State& state) {
  // Parses once before timing. If parsing fails, the benchmark is skipped before the loop starts.
  const auto value = quillkit::json::parse(listing_text());
  if (!value) return state.SkipWithError(value.error().to_string().c_str());
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so after the first pass the writes reuse one buffer,
    // and DoNotOptimize keeps the output from being discarded.
    out.clear();
    quillkit::json::write_to(out, *value);
    benchmark::DoNotOptimize(out.data());
  }
  // The value never changes, so every pass writes the same bytes, and the last out.size() stands
  // for each of them. For example, 1000 iterations of a 4 KB output count as 4 MB.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(write_value);

void read_typed(benchmark::State& state) {
  const std::string text = listing_text();
  for (auto _ : state) {
    // Decodes straight into Listing through the json_shape declarations, so this measures the
    // typed path, including Code's text codec, against read_value's dynamic parse.
    auto listing = quillkit::json::read<Listing>(text);
    if (!listing) state.SkipWithError(listing.error().to_string().c_str());
    benchmark::DoNotOptimize(listing);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(read_typed);

void write_typed(benchmark::State& state) {
  // Builds the typed listing once from the file, and the loop then times only serialisation with
  // write_text_to.
  const auto listing = quillkit::json::read<Listing>(listing_text());
  if (!listing) return state.SkipWithError(listing.error().to_string().c_str());
  std::string out;
  for (auto _ : state) {
    out.clear();
    quillkit::json::write_text_to(out, *listing);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(write_typed);

}  // namespace bench

// Supplies main, which runs all four benchmarks registered above.
BENCHMARK_MAIN();
