/*
 * Turns a client error into the one-line text callers show and into a debug record that wraps that
 * same text.
 */
#include "quillkit/debugrender/node.hpp"
#include "quillkit/nostrclient/net/client.hpp"

namespace quillkit::nostrclient {

std::string ClientError::message() const {
  switch (kind) {
    case ClientErrorKind::RelayUrl:
      return cause;
    case ClientErrorKind::RelayNotFound:
      return "relay not found";
    case ClientErrorKind::NoRelays:
      return "no relays";
    case ClientErrorKind::NotAsked:
      // An empty cause drops the colon; a NotAsked error with cause "timeout" reads "no relay
      // could be asked: timeout".
      return cause.empty() ? "no relay could be asked" : "no relay could be asked: " + cause;
  }
  return cause;
}

debugrender::Node ClientError::debug_node() const {
  return debugrender::Node::record("ClientError",
                                   {{"message", debugrender::Node::quoted(message())}});
}

}  // namespace quillkit::nostrclient
