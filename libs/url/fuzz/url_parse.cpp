// Any byte string gives a URL or an error, and a URL's serialisation is a fixed point: parsing
// href again gives the same href. The same holds relative to a base and after a scheme change
// ("file" is left out: the URL Standard lets "http://localhost/" become "file://localhost/",
// which reads back as "file:///").

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillkit/url/url.hpp"

namespace {

void expect_fixed_point(const quillkit::url::Url& url) {
  auto again = quillkit::url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto url = quillkit::url::parse(input);
  if (!url) {
    if (url.error().message().empty()) std::abort();
    return 0;
  }
  expect_fixed_point(*url);
  if (auto relative = quillkit::url::parse(input, *url)) expect_fixed_point(*relative);

  constexpr std::array<std::string_view, 7> kSchemes = {"http", "https", "ws", "wss",
                                                        "ftp",  "foo",   "sc"};
  const std::string before = url->href();
  if (url->set_scheme(kSchemes[size % kSchemes.size()])) {
    expect_fixed_point(*url);
  } else if (url->href() != before) {
    std::abort();
  }
  return 0;
}
