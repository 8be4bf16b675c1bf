#pragma once

// Bech32 (BIP-173) and Bech32m (BIP-350): the checksummed text form under NIP-19's keys.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillkit::nostrclient {

enum class Bech32Encoding { Bech32, Bech32m };

enum class Bech32Error {
  TooLong,           // more characters than the caller allows
  InvalidCharacter,  // outside "!" to "~", or not in the data alphabet
  MixedCase,
  NoSeparator,
  EmptyPrefix,
  TooShort,  // fewer than six characters after the separator
  InvalidChecksum,
  InvalidPadding,  // five-bit groups that do not make whole bytes
};

[[nodiscard]] std::string_view to_string(Bech32Error error);

struct Bech32Text {
  std::string prefix;                // the human-readable part, in lower case
  std::vector<std::uint8_t> values;  // the five-bit groups before the checksum
  Bech32Encoding encoding = Bech32Encoding::Bech32;
};

// BIP-173 limits a text to 90 characters; NIP-19 lets longer forms pass a larger limit.
inline constexpr std::size_t kBech32MaxLength = 90;

[[nodiscard]] std::expected<Bech32Text, Bech32Error> bech32_decode(
    std::string_view text, std::size_t max_length = kBech32MaxLength);

// `prefix` must be lower-case printable ASCII and every value below 32; the text is lower case.
[[nodiscard]] std::string bech32_encode(std::string_view prefix,
                                        std::span<const std::uint8_t> values,
                                        Bech32Encoding encoding);

// Regrouping between bytes and five-bit groups (BIP-173's convertbits). Bytes to groups pads
// with zero bits; groups to bytes refuses more than four leftover bits or leftover bits that
// are not zero.
[[nodiscard]] std::vector<std::uint8_t> bytes_to_groups(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> groups_to_bytes(
    std::span<const std::uint8_t> groups);

}  // namespace quillkit::nostrclient
