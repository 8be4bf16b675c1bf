#include "quillfend/src/startup_publish.hpp"

#include "quillfen/nostrclient/event_builder.hpp"
#include "runtime/src/log_facade.hpp"

namespace quillfend {

namespace nc = quillfen::nostrclient;

bool startup_publish_flag(const nc::Metadata& metadata) {
  return !metadata.empty();
}

boost::asio::awaitable<void> publish_startup_metadata(nc::Client client, nc::Metadata metadata,
                                                      bool publish_flag) {
  client.connect();
  if (!publish_flag) co_return;

  // A send that every relay refused is still a publish: per-relay outcomes are not start-up's
  // concern, only a failure of the operation as a whole is.
  auto sent = co_await client.send_event_builder(nc::EventBuilder::metadata(metadata));
  if (sent) {
    runtime::log_info("quillfend", "Published metadata on startup");
  } else {
    runtime::log_warn("quillfend", "Failed to publish metadata on startup: {}",
                      sent.error().message);
  }
}

}  // namespace quillfend
