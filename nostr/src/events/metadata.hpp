#pragma once

// The identity's profile on the Nostr side: a QuillfenProfile becomes the client library's
// kind-0 metadata record here, which is where its URL fields are checked, and the newest kind-0
// event of a key is found here.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "nostr/src/client.hpp"
#include "quillkit/debugrender/node.hpp"
#include "quillkit/nostrclient/event.hpp"
#include "quillkit/nostrclient/filter.hpp"
#include "quillkit/nostrclient/keys.hpp"
#include "quillkit/nostrclient/metadata.hpp"
#include "quillkit/nostrclient/net/client.hpp"
#include "records/src/profile.hpp"

namespace quillfend::nostr {

// A profile URL field whose text is not an absolute URL. The URL parser's own reason is not
// kept: callers are told which field and what it held, which is what they can act on.
class ProfileMetadataError {
 public:
  enum class Kind { InvalidUrl };

  // `field` is one of "website", "picture", "banner".
  [[nodiscard]] static ProfileMetadataError invalid_url(std::string field, std::string value) {
    return ProfileMetadataError(std::move(field), std::move(value));
  }

  [[nodiscard]] Kind kind() const { return Kind::InvalidUrl; }
  [[nodiscard]] const std::string& field() const { return field_; }
  [[nodiscard]] const std::string& value() const { return value_; }

  // "invalid URL for {field}: {value}"
  [[nodiscard]] std::string message() const;
  [[nodiscard]] quillkit::debugrender::Node debug_node() const;

  friend bool operator==(const ProfileMetadataError&, const ProfileMetadataError&) = default;

 private:
  ProfileMetadataError(std::string field, std::string value)
      : field_(std::move(field)), value_(std::move(value)) {}

  std::string field_;
  std::string value_;
};

// `name` is always carried, the URL fields in their normalised serialisation, `bot` never;
// only the first failing URL field, in the order website, picture, banner, is reported.
[[nodiscard]] std::expected<quillkit::nostrclient::Metadata, ProfileMetadataError>
profile_to_metadata(const records::QuillfenProfile& profile);

inline constexpr std::chrono::milliseconds kMetadataFetchTimeout{10'000};

// The newest kind-0 event of `author`, looked for in the client's local store and then on its
// relays (waiting at most `timeout`); among equally new ones the first seen, store before relays.
// No such event is nothing, not an error; the content is not read here.
[[nodiscard]] boost::asio::awaitable<
    std::expected<std::optional<quillkit::nostrclient::Event>, NostrClientError>>
fetch_latest_metadata(quillkit::nostrclient::Client client, quillkit::nostrclient::PublicKey author,
                      std::chrono::milliseconds timeout = kMetadataFetchTimeout);

// The local store's query that the fetch makes first.
using StoreQuery = std::function<
    std::expected<std::vector<quillkit::nostrclient::Event>, quillkit::nostrclient::StoreError>(
        const quillkit::nostrclient::Filter&)>;

// The same with `store` asked in place of the client's own store, which never fails: this is how
// a store that does can be put in its place.
[[nodiscard]] boost::asio::awaitable<
    std::expected<std::optional<quillkit::nostrclient::Event>, NostrClientError>>
fetch_latest_metadata(quillkit::nostrclient::Client client, quillkit::nostrclient::PublicKey author,
                      std::chrono::milliseconds timeout, StoreQuery store);

}  // namespace quillfend::nostr
