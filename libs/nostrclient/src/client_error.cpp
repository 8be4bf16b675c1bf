#include "quillfen/debugrender/node.hpp"
#include "quillfen/nostrclient/net/client.hpp"

namespace quillfen::nostrclient {

std::string ClientError::message() const {
  switch (kind) {
    case ClientErrorKind::relay_url:
      return cause;
    case ClientErrorKind::relay_not_found:
      return "relay not found";
    case ClientErrorKind::no_relays:
      return "no relays";
    case ClientErrorKind::not_asked:
      return cause.empty() ? "no relay could be asked" : "no relay could be asked: " + cause;
  }
  return cause;
}

debugrender::Node ClientError::debug_node() const {
  return debugrender::Node::record("ClientError",
                                   {{"message", debugrender::Node::quoted(message())}});
}

}  // namespace quillfen::nostrclient
