#pragma once

// The listing record: the content of kind-30402 events. Texts are taken as they are (no
// trimming, no check that a URL, geohash or d_tag is well formed) and lists may be empty.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/quantity.hpp"
#include "core/src/quantity_price.hpp"
#include "quillkit/json/record.hpp"
#include "quillkit/json/value.hpp"
#include "records/src/listing_discount.hpp"

namespace quillfend::records {

// `location` and `year` are free texts, unrelated to the listing's location record.
struct QuillfenListingProduct {
  std::string key;
  std::string title;
  std::string category;
  std::optional<std::string> summary;
  std::optional<std::string> process;
  std::optional<std::string> lot;
  std::optional<std::string> location;
  std::optional<std::string> profile;
  std::optional<std::string> year;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingProduct;
    return quillkit::json::record("QuillfenListingProduct", field("key", &Self::key),
                                  field("title", &Self::title), field("category", &Self::category),
                                  field("summary", &Self::summary),
                                  field("process", &Self::process), field("lot", &Self::lot),
                                  field("location", &Self::location),
                                  field("profile", &Self::profile), field("year", &Self::year));
  }
  friend bool operator==(const QuillfenListingProduct&, const QuillfenListingProduct&) = default;
};

// Nothing ties lat and lng to the geohash, and neither has a range limit.
struct QuillfenListingLocation {
  std::string primary;
  std::optional<std::string> city;
  std::optional<std::string> region;
  std::optional<std::string> country;
  std::optional<double> lat;
  std::optional<double> lng;
  std::optional<std::string> geohash;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingLocation;
    return quillkit::json::record("QuillfenListingLocation", field("primary", &Self::primary),
                                  field("city", &Self::city), field("region", &Self::region),
                                  field("country", &Self::country), field("lat", &Self::lat),
                                  field("lng", &Self::lng), field("geohash", &Self::geohash));
  }
  friend bool operator==(const QuillfenListingLocation&, const QuillfenListingLocation&) = default;
};

struct QuillfenListingQuantity {
  core::QuillfenCoreQuantity value;
  std::optional<std::string> label;
  std::optional<std::uint32_t> count;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingQuantity;
    return quillkit::json::record("QuillfenListingQuantity", field("value", &Self::value),
                                  field("label", &Self::label), field("count", &Self::count));
  }
  friend bool operator==(const QuillfenListingQuantity&, const QuillfenListingQuantity&) = default;
};

struct QuillfenListingImageSize {
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingImageSize;
    return quillkit::json::record("QuillfenListingImageSize", field("w", &Self::w),
                                  field("h", &Self::h));
  }
  friend bool operator==(const QuillfenListingImageSize&,
                         const QuillfenListingImageSize&) = default;
};

// The URL is kept as given, never parsed.
struct QuillfenListingImage {
  std::string url;
  std::optional<QuillfenListingImageSize> size;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListingImage;
    return quillkit::json::record("QuillfenListingImage", field("url", &Self::url),
                                  field("size", &Self::size));
  }
  friend bool operator==(const QuillfenListingImage&, const QuillfenListingImage&) = default;
};

// An absent optional list (null) and a present empty one ([]) read and write differently.
struct QuillfenListing {
  std::string d_tag;
  QuillfenListingProduct product;
  std::vector<QuillfenListingQuantity> quantities;
  std::vector<core::QuillfenCoreQuantityPrice> prices;
  std::optional<std::vector<QuillfenListingDiscount>> discounts;
  std::optional<QuillfenListingLocation> location;
  std::optional<std::vector<QuillfenListingImage>> images;

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using Self = QuillfenListing;
    return quillkit::json::record(
        "QuillfenListing", field("d_tag", &Self::d_tag), field("product", &Self::product),
        field("quantities", &Self::quantities), field("prices", &Self::prices),
        field("discounts", &Self::discounts), field("location", &Self::location),
        field("images", &Self::images));
  }
  friend bool operator==(const QuillfenListing&, const QuillfenListing&) = default;
};

// A whole event content: only white space may follow the listing. On a fault nothing of the
// listing survives. Inside a parameter record the listing is read through its json::Codec.
[[nodiscard]] std::expected<QuillfenListing, quillkit::json::Error> deserialize_listing(
    std::string_view text);
// Text form: one line of compact JSON, members in declared order; the event content.
[[nodiscard]] std::string serialize_listing(const QuillfenListing& listing);
// Value form, for method results: keys in ascending byte order at every level.
[[nodiscard]] quillkit::json::Value serialize_listing_value(const QuillfenListing& listing);

}  // namespace quillfend::records
