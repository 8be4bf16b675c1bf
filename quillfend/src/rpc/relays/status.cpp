#include "quillfend/src/rpc/relays/status.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

#include "nostr/src/nip11.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillkit/url/url.hpp"
#include "records/src/relay_document.hpp"

namespace quillfend::rpc {

namespace asio = boost::asio;
namespace json = quillkit::json;
namespace nc = quillkit::nostrclient;
using Document = std::optional<records::QuillfenRelayDocument>;

namespace {

// Parsed again from the written form, so the parts are what a caller would get from that text.
void insert_url_parts(json::Object& item, std::string_view url_text) {
  const auto url = quillkit::url::parse(url_text);
  if (!url) return;
  item.emplace("scheme", url->scheme());
  if (url->has_host()) {
    const std::string_view host = url->host();
    item.emplace("host", host);
    item.emplace("onion", host.ends_with(".onion"));
  }
  // The parser drops a port equal to the scheme's default, so such a port never shows.
  if (const auto port = url->port()) item.emplace("port", static_cast<std::uint64_t>(*port));
}

// Everything but the document, which may take a fetch of its own.
json::Object relay_item(const nc::Relay& relay, std::string url) {
  json::Object item;
  // Read before this relay's fetch: the status belongs to the moment its object is begun, not
  // to the end of a wait of up to the fetch's time-out.
  item.emplace("status", nc::to_string(relay.status()));
  insert_url_parts(item, url);
  item.emplace("url", std::move(url));
  return item;
}

}  // namespace

asio::awaitable<RpcResult> relays_status(std::string params, const RpcContext& context,
                                         std::chrono::milliseconds nip11_timeout) {
  const auto read = read_params<StatusParams>(params);
  if (!read) co_return std::unexpected(read.error());

  // One relay after the other, each fetch with its own time-out: a call with documents lasts the
  // sum of its fetches, and a later relay's status is read after the earlier relays' fetches.
  const auto relays = context.client.relays();
  json::Array items;
  items.reserve(relays.size());
  for (const auto& relay : relays) {
    const std::string url = relay.url().to_string();
    json::Object item = relay_item(relay, url);
    if (read->include_nip11) {
      const std::string request_url = url;
      const Document document = co_await nostr::fetch_nip11_document(request_url, nip11_timeout);
      if (document) item.emplace("nip11", records::serialize_relay_document(*document));
    }
    items.emplace_back(std::move(item));
  }
  co_return json::Value(std::move(items));
}

asio::awaitable<RpcResult> relays_status(std::string params, const RpcContext& context) {
  co_return co_await relays_status(std::move(params), context, nostr::kNip11Timeout);
}

RegisterStep register_relays_status(RpcModule& module) {
  return module.register_async_method("relays.status", relays_status_callback);
}

}  // namespace quillfend::rpc
