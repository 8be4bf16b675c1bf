#include "exchange.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "wire.hpp"

namespace quillfen::jsonrpc {
namespace asio = boost::asio;
namespace {

std::string_view trim_front(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

ErrorObject standard_error(std::int32_t code) {
  switch (code) {
    case error_code::parse_error:
      return {.code = code, .message = "Parse error", .data = std::nullopt};
    case error_code::invalid_request:
      return {.code = code, .message = "Invalid request", .data = std::nullopt};
    case error_code::method_not_found:
      return {.code = code, .message = "Method not found", .data = std::nullopt};
    default:
      return {
          .code = error_code::internal_error, .message = "Internal error", .data = std::nullopt};
  }
}

// A method that throws has a fault of its own; its caller still gets an answer.
MethodResult internal_error() {
  return std::unexpected(standard_error(error_code::internal_error));
}

}  // namespace

Exchange::Exchange(const Methods& methods, std::string text, std::size_t max_response_bytes)
    : methods_(&methods), max_response_bytes_(max_response_bytes), text_(std::move(text)) {
  const std::string_view body = trim_front(text_);
  if (body.starts_with('[')) {
    read_batch(body);
  } else if (body.starts_with('{')) {
    slots_.resize(1);
    read_call(body, 0);
  } else {
    slots_.resize(1);
    if (!json::parse(body)) {
      parse_error_ = true;
    } else {
      settle(0, wire::null_id, std::unexpected(standard_error(error_code::invalid_request)));
    }
  }
}

void Exchange::read_batch(std::string_view text) {
  auto elements = json::split_array_raw(text);
  if (!elements) {
    slots_.resize(1);
    parse_error_ = true;
    return;
  }
  if (elements->empty()) {
    slots_.resize(1);
    settle(0, wire::null_id, std::unexpected(standard_error(error_code::invalid_request)));
    return;
  }
  batch_ = true;
  slots_.resize(elements->size());
  for (std::size_t i = 0; i < elements->size(); ++i)
    read_call((*elements)[i], i);
}

void Exchange::read_call(std::string_view text, std::size_t slot) {
  if (!text.starts_with('{')) {
    settle(slot, wire::null_id, std::unexpected(standard_error(error_code::invalid_request)));
    return;
  }
  auto members = json::split_object_raw(text);
  if (!members) {
    // Only a lone request reaches here unchecked: a batch's elements were checked with it.
    parse_error_ = true;
    return;
  }
  auto request = wire::read_request(*members);
  if (!request) {
    settle(slot, request.error().id, std::unexpected(standard_error(error_code::invalid_request)));
    return;
  }
  const std::string_view id = request->id.value_or(wire::null_id);
  const Callback* callback = methods_->find(request->method);
  if (callback == nullptr) {
    if (request->id)
      settle(slot, id, std::unexpected(standard_error(error_code::method_not_found)));
    return;
  }
  if (const auto* async = std::get_if<AsyncCallback>(callback)) {
    pending_.push_back({.slot = slot,
                        .id = request->id ? std::string(id) : std::string(),
                        .callback = async,
                        .params = std::string(request->params)});
    return;
  }
  MethodResult outcome;
  try {
    outcome = std::get<SyncCallback>(*callback)(request->params);
  } catch (...) {
    outcome = internal_error();
  }
  if (request->id) settle(slot, id, outcome);
}

void Exchange::settle(std::size_t slot, std::string_view id, const MethodResult& outcome) {
  slots_[slot].response = wire::response(id, outcome, max_response_bytes_);
  slots_[slot].answered = true;
}

asio::awaitable<void> Exchange::run_pending() {
  if (pending_.size() == 1) {
    // The common case needs no strand: the call runs in this coroutine.
    Pending& call = pending_.front();
    MethodResult outcome;
    try {
      outcome = co_await (*call.callback)(std::move(call.params));
    } catch (...) {
      outcome = internal_error();
    }
    if (!call.id.empty()) settle(call.slot, call.id, outcome);
  } else {
    // A batch's calls run side by side; they share this exchange, so they share a strand.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    auto calls = asio::co_spawn(strand, run_side_by_side(), asio::use_awaitable);
    co_await std::move(calls);
  }
  pending_.clear();
}

asio::awaitable<void> Exchange::run_side_by_side() {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer all_done(executor, asio::steady_timer::time_point::max());
  std::size_t left = pending_.size();
  for (auto& call : pending_) {
    auto finish = [this, &call, &left, &all_done](std::exception_ptr failure,
                                                  MethodResult outcome) {
      // A notification's answer is dropped, but the method still ran to its end.
      if (!call.id.empty()) settle(call.slot, call.id, failure ? internal_error() : outcome);
      if (--left == 0) all_done.cancel();
    };
    try {
      asio::co_spawn(executor, (*call.callback)(std::move(call.params)),
                     asio::bind_executor(executor, std::move(finish)));
    } catch (...) {
      finish(std::current_exception(), MethodResult{});
    }
  }
  if (left > 0) co_await all_done.async_wait(asio::as_tuple(asio::use_awaitable));
}

Reply Exchange::reply() && {
  if (parse_error_) {
    return {.body = wire::error_response(wire::null_id, standard_error(error_code::parse_error)),
            .parse_error = true};
  }
  if (!batch_) return {.body = std::move(slots_.front().response), .parse_error = false};

  std::string body;
  for (auto& slot : slots_) {
    if (!slot.answered) continue;
    body += body.empty() ? '[' : ',';
    body += slot.response;
  }
  if (body.empty()) return {};
  body += ']';
  if (body.size() > max_response_bytes_) {
    body = wire::error_response(wire::null_id, wire::response_too_big_error(max_response_bytes_));
  }
  return {.body = std::move(body), .parse_error = false};
}

}  // namespace quillfen::jsonrpc
