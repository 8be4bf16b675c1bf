/*
 * Encodes and decodes bech32 and bech32m text; the two differ only in the constant that the final
 * checksum state is compared with or xored by. Both directions share one 30-bit checksum state:
 * prefix_polymod seeds it from the prefix, polymod_step folds in each five-bit value, and the
 * decoder accepts the text when the state ends at one of the two constants. bytes_to_groups and
 * groups_to_bytes convert between bytes and the five-bit values that the encoder takes and the
 * decoder returns, the decoder's values already stripped of their six checksum values.
 */
#include "quillkit/nostrclient/bech32.hpp"

#include <array>

namespace quillkit::nostrclient {
namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
constexpr std::uint32_t kBech32Constant = 1;
constexpr std::uint32_t kBech32mConstant = 0x2bc830a3;
constexpr std::size_t kChecksumLength = 6;

// Maps a character code below 128 to its five-bit value, or -1 outside the charset; each
// lower-case letter's upper-case form gets the same value, so upper-case data parts decode too.
constexpr std::array<std::int8_t, 128> make_reverse_charset() {
  std::array<std::int8_t, 128> table{};
  table.fill(-1);
  for (int i = 0; i < 32; ++i) {
    const char c = kCharset[i];
    table[static_cast<unsigned char>(c)] = static_cast<std::int8_t>(i);
    if (c >= 'a' && c <= 'z') table[static_cast<unsigned char>(c - 'a' + 'A')] = table[c];
  }
  return table;
}
constexpr auto kReverseCharset = make_reverse_charset();

std::uint32_t polymod_step(std::uint32_t chk, std::uint8_t value) {
  constexpr std::array<std::uint32_t, 5> kGenerator = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa,
                                                       0x3d4233dd, 0x2a1462b3};
  // The five bits about to leave the 30-bit state choose which generator words are folded back in.
  const std::uint32_t top = chk >> 25;
  chk = ((chk & 0x1ffffff) << 5) ^ value;
  for (int i = 0; i < 5; ++i) {
    if ((top >> i) & 1) chk ^= kGenerator[i];
  }
  return chk;
}

// The checksum state after the expanded prefix (BIP-173's hrp_expand).
std::uint32_t prefix_polymod(std::string_view lower_prefix) {
  // Upper three bits of each prefix character, then a zero, then the low five bits: 'a' (97) gives
  // 3 in the first pass and 1 in the second.
  std::uint32_t chk = 1;
  for (const char c : lower_prefix)
    chk = polymod_step(chk, static_cast<std::uint8_t>(c) >> 5);
  chk = polymod_step(chk, 0);
  for (const char c : lower_prefix)
    chk = polymod_step(chk, static_cast<std::uint8_t>(c) & 31);
  return chk;
}

char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view to_string(Bech32Error error) {
  switch (error) {
    case Bech32Error::TooLong:
      return "bech32 text too long";
    case Bech32Error::InvalidCharacter:
      return "invalid bech32 character";
    case Bech32Error::MixedCase:
      return "mixed-case bech32 text";
    case Bech32Error::NoSeparator:
      return "missing bech32 separator";
    case Bech32Error::EmptyPrefix:
      return "empty bech32 prefix";
    case Bech32Error::TooShort:
      return "bech32 data part too short";
    case Bech32Error::InvalidChecksum:
      return "invalid bech32 checksum";
    case Bech32Error::InvalidPadding:
      return "invalid bech32 padding";
  }
  // Reached only for a value outside the listed enumerators.
  return "invalid bech32 text";
}

std::expected<Bech32Text, Bech32Error> bech32_decode(std::string_view text,
                                                     std::size_t max_length) {
  // Checks run in order (length, byte range 33..126, mixed case, separator, room for the checksum,
  // then charset and checksum), and the first to fail names the error.
  if (text.size() > max_length) return std::unexpected(Bech32Error::TooLong);
  bool lower = false;
  bool upper = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return std::unexpected(Bech32Error::InvalidCharacter);
    lower |= (c >= 'a' && c <= 'z');
    upper |= (c >= 'A' && c <= 'Z');
  }
  if (lower && upper) return std::unexpected(Bech32Error::MixedCase);
  // The last '1' is the separator, so a prefix may itself hold '1' characters; a '1' at position 0
  // leaves an empty prefix.
  const std::size_t separator = text.rfind('1');
  if (separator == std::string_view::npos) return std::unexpected(Bech32Error::NoSeparator);
  if (separator == 0) return std::unexpected(Bech32Error::EmptyPrefix);
  const std::string_view data = text.substr(separator + 1);
  if (data.size() < kChecksumLength) return std::unexpected(Bech32Error::TooShort);

  Bech32Text out;
  out.prefix.reserve(separator);
  // Lower-cased before it enters the checksum, so an all-upper-case text checks the same as its
  // lower-case form.
  for (const char c : text.substr(0, separator))
    out.prefix += to_lower(c);
  out.values.reserve(data.size());
  std::uint32_t chk = prefix_polymod(out.prefix);
  for (const char c : data) {
    const int v = kReverseCharset[static_cast<unsigned char>(c)];
    if (v < 0) return std::unexpected(Bech32Error::InvalidCharacter);
    chk = polymod_step(chk, static_cast<std::uint8_t>(v));
    out.values.push_back(static_cast<std::uint8_t>(v));
  }
  if (chk == kBech32Constant) {
    out.encoding = Bech32Encoding::Bech32;
  } else if (chk == kBech32mConstant) {
    out.encoding = Bech32Encoding::Bech32m;
  } else {
    return std::unexpected(Bech32Error::InvalidChecksum);
  }
  // The last six values were the checksum; what remains is the payload.
  out.values.resize(out.values.size() - kChecksumLength);
  return out;
}

std::string bech32_encode(std::string_view prefix, std::span<const std::uint8_t> values,
                          Bech32Encoding encoding) {
  // The prefix goes in as given, unlike the decoder, which lowers it; the six zero steps make room
  // for the checksum, whose 30 bits are then written as six characters, most significant group
  // first (shifts 25, 20, ... 0).
  std::uint32_t chk = prefix_polymod(prefix);
  for (const std::uint8_t v : values)
    chk = polymod_step(chk, v);
  for (std::size_t i = 0; i < kChecksumLength; ++i)
    chk = polymod_step(chk, 0);
  chk ^= encoding == Bech32Encoding::Bech32 ? kBech32Constant : kBech32mConstant;

  std::string out;
  out.reserve(prefix.size() + 1 + values.size() + kChecksumLength);
  out += prefix;
  out += '1';
  for (const std::uint8_t v : values)
    out += kCharset[v & 31];
  for (std::size_t i = 0; i < kChecksumLength; ++i) {
    out += kCharset[(chk >> (5 * (kChecksumLength - 1 - i))) & 31];
  }
  return out;
}

std::vector<std::uint8_t> bytes_to_groups(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  // 32 bytes are 256 bits: 51 full groups plus one bit left over, padded with four zero bits into
  // a 52nd group, which matches (256 + 4) / 5 = 52.
  out.reserve((bytes.size() * 8 + 4) / 5);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t b : bytes) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  if (bits > 0) out.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  return out;
}

std::optional<std::vector<std::uint8_t>> groups_to_bytes(std::span<const std::uint8_t> groups) {
  std::vector<std::uint8_t> out;
  out.reserve(groups.size() * 5 / 8);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const std::uint8_t g : groups) {
    if (g > 31) return std::nullopt;
    // The low 12 bits are enough: at most 7 pending bits plus the 5 just added are ever needed.
    acc = ((acc << 5) | g) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits are padding: five or more would be a whole unused group, and any set bit is
  // refused. For 52 groups, 260 bits give 32 bytes and four padding bits, all of which must be
  // zero.
  if (bits >= 5 || ((acc << (8 - bits)) & 0xff) != 0) return std::nullopt;
  return out;
}

}  // namespace quillkit::nostrclient
