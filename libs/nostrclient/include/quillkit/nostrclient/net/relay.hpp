#pragma once

// A relay as the client's snapshots show it: its URL and its live status. The handle keeps the
// connection alive but does not own the relay's place in the client.

#include <memory>

#include "quillkit/nostrclient/relay_status.hpp"
#include "quillkit/nostrclient/relay_url.hpp"

namespace quillkit::nostrclient {

class RelayConnection;

class Relay {
 public:
  Relay(RelayUrl url, std::shared_ptr<RelayConnection> connection);

  [[nodiscard]] const RelayUrl& url() const { return url_; }
  // Read at the moment of the call; it may change right after.
  [[nodiscard]] RelayStatus status() const;

 private:
  friend class Client;
  RelayUrl url_;
  std::shared_ptr<RelayConnection> connection_;
};

}  // namespace quillkit::nostrclient
