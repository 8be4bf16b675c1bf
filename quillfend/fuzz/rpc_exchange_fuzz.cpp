// Any request body or WebSocket message through the exchange, against the daemon's method names
// with stand-ins that read each method's parameter record as the method does. Whatever comes in,
// the exchange ends within its io_context's run and answers with nothing (notifications only) or
// one well-formed response echoing an id the caller sent, within the response limit unless the
// answer is the limit's own error. A batch answers what its elements answer one by one, in their
// order, or the limit's error when those answers together pass it.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exchange.hpp"
#include "quillfend/src/rpc/events/listing/list.hpp"
#include "quillfend/src/rpc/events/listing/publish.hpp"
#include "quillfend/src/rpc/events/note/list.hpp"
#include "quillfend/src/rpc/events/note/publish.hpp"
#include "quillfend/src/rpc/events/profile/publish.hpp"
#include "quillfend/src/rpc/params.hpp"
#include "quillfend/src/rpc/relays/add.hpp"
#include "quillfend/src/rpc/relays/remove.hpp"
#include "quillfend/src/rpc/relays/status.hpp"
#include "quillkit/json/reader.hpp"
#include "quillkit/json/value.hpp"

namespace {

namespace asio = boost::asio;
namespace json = quillkit::json;
namespace jsonrpc = quillkit::jsonrpc;
namespace rpc = quillfend::rpc;

void check(bool condition) {
  if (!condition) std::abort();
}

// A call suspends before it answers, as the daemon's do while relays talk, so that the calls of
// a batch interleave.
template <class Params>
jsonrpc::AsyncCallback reading() {
  return [](std::string params) -> asio::awaitable<jsonrpc::MethodResult> {
    co_await asio::post(asio::use_awaitable);
    auto record = rpc::read_params<Params>(params);
    if (!record)
      co_return std::unexpected(rpc::rpc_error_to_error_object(std::move(record.error())));
    co_return json::to_value(*record);
  };
}

template <class Params>
jsonrpc::AsyncCallback reading_or_default() {
  return [](std::string params) -> asio::awaitable<jsonrpc::MethodResult> {
    co_await asio::post(asio::use_awaitable);
    co_return json::to_value(rpc::read_params_or_default<Params>(params));
  };
}

jsonrpc::SyncCallback answering(json::Value result) {
  return [result = std::move(result)](std::string_view) -> jsonrpc::MethodResult { return result; };
}

// The methods without parameters stand for the other shapes of a call: one that waits through
// many turns of the executor, and one whose method throws.
jsonrpc::AsyncCallback waiting() {
  return [](std::string params) -> asio::awaitable<jsonrpc::MethodResult> {
    for (std::size_t turn = 0; turn < params.size() % 16; ++turn)
      co_await asio::post(asio::use_awaitable);
    co_return json::Value(json::Array{});
  };
}

jsonrpc::AsyncCallback throwing() {
  return [](std::string) -> asio::awaitable<jsonrpc::MethodResult> {
    co_await asio::post(asio::use_awaitable);
    throw std::runtime_error("method fault");
  };
}

jsonrpc::Methods daemon_methods() {
  jsonrpc::Methods methods;
  const auto add = [&](std::string name, jsonrpc::Callback callback) {
    check(methods.add(std::move(name), std::move(callback)).has_value());
  };
  add("system.ping", answering(json::Value("pong")));
  add("system.get_info", answering(json::Value(json::Object{})));
  add("system.help", answering(json::Value(json::Array{})));
  add("relays.add", reading<rpc::AddParams>());
  add("relays.remove", reading<rpc::RemoveParams>());
  add("relays.status", reading<rpc::StatusParams>());
  add("relays.connect", waiting());
  add("relays.list", waiting());
  add("events.note.publish", reading<rpc::PublishNoteParams>());
  add("events.note.list", reading_or_default<rpc::ListNotesParams>());
  add("events.listing.publish", reading<rpc::PublishListingParams>());
  add("events.listing.list", reading_or_default<rpc::ListListingParams>());
  add("events.profile.publish", reading<rpc::PublishProfileParams>());
  add("events.profile.list", throwing());
  return methods;
}

bool well_formed(std::string_view text) {
  json::Reader reader(text);
  return reader.skip_value() && reader.finish();
}

jsonrpc::Reply run(const jsonrpc::Methods& methods, std::string_view text, std::size_t limit) {
  asio::io_context io;
  jsonrpc::Exchange exchange(methods, std::string(text), limit);
  bool ended = exchange.settled();
  if (!ended) {
    asio::co_spawn(io, exchange.run_pending(), [&](std::exception_ptr failure) {
      check(!failure);
      ended = true;
    });
    io.run();
  }
  check(ended);
  return std::move(exchange).reply();
}

bool is_error(std::string_view body, std::string_view id, std::int32_t code) {
  return body.starts_with(R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":)" +
                          std::to_string(code) + ",");
}

// One response object, or nothing. Ids go back as their source text, so a number past the
// float range (1e400) comes back too: the checks read numbers by their syntax only.
void check_single(const jsonrpc::Reply& reply, std::string_view request, std::size_t limit) {
  if (reply.body.empty()) return;
  check(well_formed(reply.body));
  check(reply.parse_error ==
        is_error(reply.body, "null", jsonrpc::code_of(jsonrpc::StandardError::ParseError)));
  const auto members = json::split_object_raw(reply.body);
  check(members && members->size() == 3);
  check((*members)[1].key == "id");
  const std::string_view id = (*members)[1].raw;
  check(id == "null" || request.find(id) != std::string_view::npos);
  check((*members)[2].key == "result" || (*members)[2].key == "error");
  check(reply.body.size() <= limit ||
        is_error(reply.body, id, jsonrpc::code_of(jsonrpc::LimitError::ResponseTooBig)));
}

// The exact text of each element, found by skipping, which decodes no string.
std::vector<std::string_view> elements(std::string_view text) {
  json::Reader reader(text);
  std::vector<std::string_view> found;
  if (!reader.open('[', "a sequence")) return found;
  for (bool first = true; reader.next_element(first) == 1;) {
    const std::size_t start = reader.offset();
    if (!reader.skip_value()) break;
    found.push_back(text.substr(start, reader.offset() - start));
  }
  return found;
}

bool decodes(std::string_view text) {
  json::Reader reader(text);
  std::string_view raw;
  return reader.capture_raw(raw) && reader.finish();
}

void check_batch(const jsonrpc::Methods& methods, const jsonrpc::Reply& reply,
                 std::string_view request, std::size_t limit) {
  std::string expected;
  for (const std::string_view element : elements(request)) {
    // An element whose strings do not decode (a lone surrogate, bytes that are no UTF-8) has no
    // answer of its own to compare with.
    if (!decodes(element)) return;
    // Whatever is not an object answers as a lone value that is no request does.
    const auto alone = run(methods, element.starts_with('{') ? element : "null", limit);
    check_single(alone, element, limit);
    if (alone.body.empty()) continue;
    expected += expected.empty() ? '[' : ',';
    expected += alone.body;
  }
  if (!expected.empty()) expected += ']';
  if (expected.size() > limit) {
    check(is_error(reply.body, "null", jsonrpc::code_of(jsonrpc::LimitError::ResponseTooBig)));
  } else {
    check(reply.body == expected);
  }
}

void exchange(const jsonrpc::Methods& methods, std::string_view text, std::size_t limit) {
  const auto reply = run(methods, text, limit);
  const auto start = text.find_first_not_of(" \t\r\n");
  const bool batch = start != std::string_view::npos && text[start] == '[';
  if (!batch || reply.parse_error || reply.body.starts_with('{')) {
    check_single(reply, text, limit);
    return;
  }
  check_batch(methods, reply, text.substr(start), limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const jsonrpc::Methods methods = daemon_methods();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The daemon's limit, and one small enough that fuzzed batches pass it.
  exchange(methods, text, 10'485'760);
  exchange(methods, text, 512);
  return 0;
}
