#pragma once

// The service's own form of a Nostr profile: what events.profile.publish accepts and what
// events.profile.list reads back from the newest kind-0 content. Whether the URL fields hold
// URLs is decided only when the profile becomes profile metadata.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quillkit/json/record.hpp"

namespace quillfend::records {

struct QuillfenProfile {
  std::string name;
  std::optional<std::string> display_name{};
  std::optional<std::string> nip05{};
  std::optional<std::string> about{};
  std::optional<std::string> website{};
  std::optional<std::string> picture{};
  std::optional<std::string> banner{};
  std::optional<std::string> lud06{};
  std::optional<std::string> lud16{};
  // A text, not a boolean: the profiles this service writes and reads carry it as a string.
  std::optional<std::string> bot{};

  static constexpr auto json_shape() {
    using quillkit::json::field;
    using P = QuillfenProfile;
    return quillkit::json::record(
        "QuillfenProfile", field("name", &P::name), field("display_name", &P::display_name),
        field("nip05", &P::nip05), field("about", &P::about), field("website", &P::website),
        field("picture", &P::picture), field("banner", &P::banner), field("lud06", &P::lud06),
        field("lud16", &P::lud16), field("bot", &P::bot));
  }
  friend bool operator==(const QuillfenProfile&, const QuillfenProfile&) = default;
};

// A whole JSON text read as a profile (a kind-0 content). Inside an enclosing record the profile
// is read through its json_shape like any other field.
[[nodiscard]] std::expected<QuillfenProfile, quillkit::json::Error> deserialize_profile(
    std::string_view text);

// All ten members, null where absent.
[[nodiscard]] quillkit::json::Value serialize_profile(const QuillfenProfile& profile);

}  // namespace quillfend::records
