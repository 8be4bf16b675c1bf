#include "quillfend/src/rpc/relays/status.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "nostr/src/nip11.hpp"
#include "quillfen/url/url.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "records/src/relay_document.hpp"

namespace quillfend::rpc {

namespace asio = boost::asio;
namespace json = quillfen::json;
namespace nc = quillfen::nostrclient;
using Clock = std::chrono::steady_clock;
using Document = std::optional<records::QuillfenRelayDocument>;

namespace {

// As many as the fetch's transfer pool has threads: more would only queue there, and a call with
// many relays would crowd out the fetches of other calls.
constexpr std::size_t kFetchesAtOnce = 8;

// One of the fetchers of a call: takes the next relay not yet taken until none is left or the
// call's time is up. Every fetch ends by the one deadline of the call, whatever came before it.
asio::awaitable<void> fetch_in_turn(const std::vector<std::string>& urls,
                                    std::vector<Document>& documents,
                                    std::atomic<std::size_t>& next, Clock::time_point deadline) {
  for (std::size_t i = next++; i < urls.size(); i = next++) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) co_return;
    documents[i] = co_await nostr::fetch_nip11_document(urls[i], left);
  }
}

// Side by side rather than one after the other, and all by one deadline, so that a call with many
// relays waits one time-out rather than the sum of them.
asio::awaitable<std::vector<Document>> fetch_documents(const std::vector<std::string>& urls,
                                                       std::chrono::milliseconds timeout) {
  std::vector<Document> documents(urls.size());
  if (urls.empty()) co_return documents;
  const auto deadline = Clock::now() + timeout;
  std::atomic<std::size_t> next = 0;
  const auto executor = co_await asio::this_coro::executor;
  auto fetcher = [&] {
    return asio::co_spawn(executor, fetch_in_turn(urls, documents, next, deadline), asio::deferred);
  };
  std::vector<decltype(fetcher())> fetchers;
  const std::size_t count = std::min(urls.size(), kFetchesAtOnce);
  fetchers.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    fetchers.push_back(fetcher());
  // A fetcher that failed leaves its relay without a document, which is all a failed fetch means.
  co_await asio::experimental::make_parallel_group(std::move(fetchers))
      .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  co_return documents;
}

// Parsed again from the written form, so the parts are what a caller would get from that text.
void insert_url_parts(json::Object& item, std::string_view url_text) {
  const auto url = quillfen::url::parse(url_text);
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

json::Value relay_item(const nc::Relay& relay, std::string url, Document document) {
  json::Object item;
  // Read only now: with documents asked for, it is the status after the fetches.
  item.emplace("status", nc::to_string(relay.status()));
  insert_url_parts(item, url);
  item.emplace("url", std::move(url));
  if (document) item.emplace("nip11", records::serialize_relay_document(*document));
  return json::Value(std::move(item));
}

}  // namespace

asio::awaitable<RpcResult> relays_status(std::string params, const RpcContext& context,
                                         std::chrono::milliseconds nip11_timeout) {
  const auto read = read_params<StatusParams>(params);
  if (!read) co_return std::unexpected(read.error());

  const auto relays = context.client.relays();
  std::vector<std::string> urls;
  urls.reserve(relays.size());
  for (const auto& relay : relays)
    urls.push_back(relay.url().to_string());

  std::vector<Document> documents(relays.size());
  if (read->include_nip11) documents = co_await fetch_documents(urls, nip11_timeout);

  json::Array items;
  items.reserve(relays.size());
  for (std::size_t i = 0; i < relays.size(); ++i)
    items.push_back(relay_item(relays[i], std::move(urls[i]), std::move(documents[i])));
  co_return json::Value(std::move(items));
}

asio::awaitable<RpcResult> relays_status(std::string params, const RpcContext& context) {
  co_return co_await relays_status(std::move(params), context, nostr::kNip11Timeout);
}

RegisterStep register_relays_status(RpcModule& module) {
  constexpr AsyncHandler handler = &relays_status;
  constexpr auto relays_status_callback = &rpc_callback<handler>;
  return module.register_async_method("relays.status", relays_status_callback);
}

}  // namespace quillfend::rpc
