#pragma once

// The TLS settings of wss relays: the system trust store, peer verification, TLS 1.2 and up.
// Loading the trust store costs a good part of start-up, so it happens once, when the first wss
// relay connects, not when a client is made.

#include <boost/asio/ssl/context.hpp>
#include <mutex>
#include <optional>

namespace quillkit::nostrclient {

class TlsContext {
 public:
  [[nodiscard]] boost::asio::ssl::context& get();

 private:
  std::once_flag once_;
  std::optional<boost::asio::ssl::context> context_;
};

}  // namespace quillkit::nostrclient
