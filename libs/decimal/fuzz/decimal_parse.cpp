#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillkit/decimal/decimal.hpp"

// Whatever parses must print, and its normal form must read back as itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = quillkit::decimal::Decimal::parse(text);
  if (!parsed) return 0;
  const auto normal = parsed->normalized();
  const auto again = quillkit::decimal::Decimal::parse(normal.to_string());
  if (!again || *again != normal) std::abort();
  return 0;
}
