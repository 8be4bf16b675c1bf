#include "quillfend/src/identity.hpp"

#include "quillkit/nostrclient/random.hpp"
#include "runtime/src/log_facade.hpp"

namespace quillfend {
namespace {

namespace dr = quillkit::debugrender;
namespace fs = std::filesystem;

constexpr std::string_view kDefaultPath = "identity.json";

// The reader quotes a string it found where it expected something else, and a file that holds
// only the key as a bare string would put the key into that text: the string is left out.
std::expected<Identity, quillkit::json::Error> read_identity(std::string_view text) {
  using quillkit::json::Mismatch;
  auto identity = quillkit::json::read<Identity>(text);
  if (identity) return identity;
  auto error = std::move(identity.error());
  if (const auto& m = error.mismatch;
      m && m->fault == Mismatch::Fault::Type && m->found_kind == Mismatch::Found::String) {
    error.message = "invalid type: string, expected " + m->expecting;
    error.mismatch->found = "string";
  }
  return std::unexpected(std::move(error));
}

std::string write_identity(const Identity& identity) {
  return quillkit::json::to_text(identity);
}

}  // namespace

std::string IdentityError::message() const {
  struct Text {
    std::string operator()(const Store& e) const { return e.error.message(); }
    std::string operator()(const InvalidSecretKey&) const { return "invalid secret key"; }
    std::string operator()(const GenerationNotAllowed& e) const {
      return "identity file missing at " + e.path.string() +
             " and generation is not permitted (pass --allow-generate-identity)";
    }
  };
  return std::visit(Text{}, kind);
}

dr::Node IdentityError::debug_node() const {
  struct Render {
    dr::Node operator()(const Store& e) const {
      return dr::Node::tuple("Store", {e.error.debug_node()});
    }
    dr::Node operator()(const InvalidSecretKey&) const {
      return dr::Node::unit("InvalidSecretKey");
    }
    dr::Node operator()(const GenerationNotAllowed& e) const {
      return dr::Node::tuple("GenerationNotAllowed", {dr::Node::quoted(e.path.string())});
    }
  };
  return std::visit(Render{}, kind);
}

Identity generate_identity(const fs::path& path) {
  // The secret is encoded before the tag is drawn; the key's bytes are wiped when `secret`
  // goes out of scope, right after the line is logged.
  const auto secret = quillkit::nostrclient::SecretKey::generate();
  Identity identity(secret.to_secret_hex());
  const std::string tag = quillkit::nostrclient::uuid_v4();
  runtime::log_event(runtime::LogLevel::Warn, "quillfend::identity",
                     "No identity file found at {}; generated new secret (tag={})", path.string(),
                     tag);
  return identity;
}

std::expected<runtime::JsonFile<Identity>, IdentityError> load_or_generate_identity(
    const std::optional<fs::path>& given, bool allow_generate) {
  const fs::path path = given.value_or(fs::path(kDefaultPath));
  auto as_store = [](runtime::JsonFileError error) {
    return std::unexpected(IdentityError{IdentityError::Store{std::move(error)}});
  };

  if (runtime::path_present(path)) {
    auto loaded = runtime::load_json<Identity>(path, read_identity);
    if (!loaded) return as_store(std::move(loaded.error()));
    return std::move(*loaded);
  }
  if (!allow_generate) {
    return std::unexpected(IdentityError{IdentityError::GenerationNotAllowed{path}});
  }
  // Another daemon started on the same path may store its key first. Its file stays, and this
  // daemon takes that key: serving a key that is not on disk would give the next start another
  // identity.
  auto created = runtime::load_or_create_json<Identity>(
      path, read_identity, [&] { return generate_identity(path); }, write_identity,
      [&] {
        runtime::log_event(runtime::LogLevel::Warn, "quillfend::identity",
                           "Identity file {} was created meanwhile; using its key", path.string());
      });
  if (!created) return as_store(std::move(created.error()));
  return std::move(*created);
}

std::expected<quillkit::nostrclient::Keys, IdentityError> parse_identity_keys(
    std::string_view key) {
  auto keys = quillkit::nostrclient::Keys::parse(key);
  if (!keys) return std::unexpected(IdentityError{IdentityError::InvalidSecretKey{}});
  return std::move(*keys);
}

}  // namespace quillfend
