#pragma once

// The daemon's one identity: its secret key lives only in the identity file, which is read once
// per start and written only when a missing file may be generated.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "quillkit/debugrender/node.hpp"
#include "quillkit/json/record.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "runtime/src/json_file.hpp"

namespace quillfend {

// The identity file's record. Its key is secret text: it is wiped when the record goes away and
// never written anywhere but the identity file.
struct Identity {
  std::string key;

  Identity() = default;
  explicit Identity(std::string secret) : key(std::move(secret)) {}
  Identity(Identity&&) noexcept = default;
  Identity& operator=(Identity&&) noexcept = default;
  Identity(const Identity&) = delete;
  Identity& operator=(const Identity&) = delete;
  ~Identity() { quillkit::nostrclient::wipe(key); }

  static constexpr auto json_shape() {
    return quillkit::json::record("Identity", quillkit::json::field("key", &Identity::key));
  }
};

struct IdentityError {
  struct Store {
    runtime::JsonFileError error;
  };
  struct InvalidSecretKey {};
  struct GenerationNotAllowed {
    std::filesystem::path path;
  };
  std::variant<Store, InvalidSecretKey, GenerationNotAllowed> kind;

  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;
};

// Loads the identity file at `path` ("identity.json" when absent), or, when it is missing and
// `allow_generate` is set, generates a new key and stores it with mode 0600. A file that another
// process stored at `path` in the meantime is kept and loaded instead, with a WARN line.
[[nodiscard]] std::expected<runtime::JsonFile<Identity>, IdentityError> load_or_generate_identity(
    const std::optional<std::filesystem::path>& path, bool allow_generate);

// A new random key, announced with a WARN line that names the file and a fresh tag, never the
// key.
[[nodiscard]] Identity generate_identity(const std::filesystem::path& path);

// The key pair of the key text (64 hex digits of either case, or "nsec..."). The parser's own
// reason is dropped: no part of the text may reach an error.
[[nodiscard]] std::expected<quillkit::nostrclient::Keys, IdentityError> parse_identity_keys(
    std::string_view key);

}  // namespace quillfend
