// Any byte string gives a URL or an error, and a URL's serialisation is a fixed point: parsing
// href again gives the same href, and parsing relative to it a URL or an error.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillfen/url/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = quillfen::url::parse(input);
  if (!url) {
    if (url.error().message().empty()) std::abort();
    return 0;
  }
  auto again = quillfen::url::parse(url->href());
  if (!again || again->href() != url->href()) std::abort();
  if (auto relative = quillfen::url::parse(input, *url)) {
    auto reparsed = quillfen::url::parse(relative->href());
    if (!reparsed || reparsed->href() != relative->href()) std::abort();
  }
  return 0;
}
