#include "quillfen/debugrender/node.hpp"
#include "quillfen/nostrclient/net/client.hpp"

namespace quillfen::nostrclient {

debugrender::Node ClientError::debug_node() const {
  return debugrender::Node::record("ClientError",
                                   {{"message", debugrender::Node::quoted(message)}});
}

}  // namespace quillfen::nostrclient
