#pragma once

// The background task that brings the daemon onto the Nostr network at start-up: it starts every
// relay's connection and then publishes the configured profile once. Nothing waits for it; its
// outcome shows only in the log.

#include <boost/asio/awaitable.hpp>

#include "quillkit/nostrclient/metadata.hpp"
#include "quillkit/nostrclient/net/client.hpp"

namespace quillfend {

// Whether the profile is worth publishing: it has at least one field or further key.
[[nodiscard]] bool startup_publish_flag(const quillkit::nostrclient::Metadata& metadata);

// Connects all relays, then, only with `publish_flag`, publishes `metadata` as a kind-0 event
// and logs "Published metadata on startup" (INFO) when at least one relay accepted it, else
// "Failed to publish metadata on startup: {e}" (WARN), with the library's error or the relays'
// reasons. One attempt, never retried; no failure leaves the task.
boost::asio::awaitable<void> publish_startup_metadata(quillkit::nostrclient::Client client,
                                                      quillkit::nostrclient::Metadata metadata,
                                                      bool publish_flag);

}  // namespace quillfend
