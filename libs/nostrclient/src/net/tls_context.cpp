#include "net/tls_context.hpp"

namespace quillkit::nostrclient {

boost::asio::ssl::context& TlsContext::get() {
  std::call_once(once_, [this] {
    namespace ssl = boost::asio::ssl;
    auto& context = context_.emplace(ssl::context::tls_client);
    // Without the trust store wss relays fail to connect, which their status and the per-relay
    // reasons show.
    boost::system::error_code ec;
    context.set_default_verify_paths(ec);
    context.set_verify_mode(ssl::verify_peer, ec);
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1,
                        ec);
  });
  return *context_;
}

}  // namespace quillkit::nostrclient
