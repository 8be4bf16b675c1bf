#include "quillfend/src/startup_publish.hpp"

#include <string>

#include "quillkit/nostrclient/event_builder.hpp"
#include "runtime/src/log_facade.hpp"

namespace quillfend {

namespace nc = quillkit::nostrclient;

namespace {

// "no relay accepted the event", then each relay's reason as "{url}: {reason}", joined by "; ".
std::string no_relay_accepted(const nc::SendEventOutput& sent) {
  std::string text = "no relay accepted the event";
  for (const auto& [url, reason] : sent.failed) {
    text += "; ";
    text += url.to_string();
    text += ": ";
    text += reason;
  }
  return text;
}

}  // namespace

bool startup_publish_flag(const nc::Metadata& metadata) {
  return !metadata.empty();
}

boost::asio::awaitable<void> publish_startup_metadata(nc::Client client, nc::Metadata metadata,
                                                      bool publish_flag) {
  client.connect();
  if (!publish_flag) co_return;

  auto output = co_await client.send_event_builder(nc::EventBuilder::metadata(metadata));
  if (!output) {
    runtime::log_warn("quillfend", "Failed to publish metadata on startup: {}",
                      output.error().message());
  } else if (output->sent.empty()) {
    // Reported as a publish, a send that no relay took would hide that the profile went nowhere.
    runtime::log_warn("quillfend", "Failed to publish metadata on startup: {}",
                      no_relay_accepted(*output));
  } else {
    runtime::log_info("quillfend", "Published metadata on startup");
  }
}

}  // namespace quillfend
