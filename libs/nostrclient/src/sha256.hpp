#pragma once

#include <openssl/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillkit::nostrclient::detail {

[[nodiscard]] std::array<std::uint8_t, 32> sha256(std::string_view data);

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const;
};

// For a text too large to hold whole: fed a piece at a time, on a digest context of its own.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  [[nodiscard]] std::array<std::uint8_t, 32> finish();

 private:
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> ctx_;
};

}  // namespace quillkit::nostrclient::detail
