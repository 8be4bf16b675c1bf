#include "exchange.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <limits>

#include "quillkit/json/reader.hpp"
#include "wire.hpp"

namespace quillkit::jsonrpc {
namespace asio = boost::asio;
namespace {

std::string_view trim_front(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view standard_message(StandardError error) {
  switch (error) {
    case StandardError::ParseError:
      return "Parse error";
    case StandardError::InvalidRequest:
      return "Invalid request";
    case StandardError::MethodNotFound:
      return "Method not found";
    case StandardError::InvalidParams:
      return "Invalid params";
    case StandardError::InternalError:
      break;
  }
  return "Internal error";
}

ErrorObject standard_error(StandardError error) {
  return {.code = code_of(error),
          .message = std::string(standard_message(error)),
          .data = std::nullopt};
}

// A method that throws has a fault of its own; its caller still gets an answer.
MethodResult internal_error() {
  return std::unexpected(standard_error(StandardError::InternalError));
}

// Well-formed JSON text, read without building anything.
bool well_formed(std::string_view text) {
  json::Reader reader(text);
  return reader.skip_value() && reader.finish();
}

// A batch is held to what the reader of its elements accepts, strings that decode included (a
// lone surrogate escape does not): an element that failed to read once its batch had begun
// would end the batch there, its later calls neither run nor answered.
bool readable_batch(std::string_view text) {
  json::Reader reader(text);
  std::string_view whole;
  return reader.capture_raw(whole) && reader.finish();
}

// The elements of an array already known to be well formed, one after the other.
class Elements {
 public:
  explicit Elements(std::string_view text) : reader_(text) {
    (void)reader_.open('[', "a sequence");
  }
  std::optional<std::string_view> next() {
    if (reader_.next_element(first_) != 1) return std::nullopt;
    std::string_view raw;
    if (!reader_.capture_raw(raw)) return std::nullopt;
    return raw;
  }

 private:
  json::Reader reader_;
  bool first_ = true;
};

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

}  // namespace

void BatchAnswers::add(std::size_t slot, std::string_view response) {
  if (over_) return;
  constexpr std::size_t kMost = std::numeric_limits<std::uint32_t>::max();
  // The body is every kept answer with its separator, and the closing bracket.
  const std::size_t total = arena_.size() + 1 + response.size() + 1;
  if (total > limit_ || total > kMost || slot > kMost) {
    // What was kept is of no use any more: the whole batch is answered with -32008.
    over_ = true;
    std::string().swap(arena_);
    std::vector<Entry>().swap(entries_);
    return;
  }
  if (!entries_.empty() && slot < entries_.back().slot) in_order_ = false;
  entries_.push_back({.slot = static_cast<std::uint32_t>(slot),
                      .offset = static_cast<std::uint32_t>(arena_.size()),
                      .size = static_cast<std::uint32_t>(response.size() + 1)});
  arena_ += ',';
  arena_ += response;
}

std::string BatchAnswers::join() && {
  if (over_) {
    return wire::error_response(wire::kNullId, wire::response_too_big_error(limit_));
  }
  if (entries_.empty()) return {};
  std::string body;
  if (in_order_) {
    body = std::move(arena_);
  } else {
    // Asynchronous calls finish in any order; the answer keeps the order of the requests.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& a, const Entry& b) { return a.slot < b.slot; });
    body.reserve(arena_.size() + 1);
    for (const Entry& entry : entries_)
      body.append(arena_, entry.offset, entry.size);
  }
  body.front() = '[';
  body += ']';
  return body;
}

Exchange::Exchange(const Methods& methods, std::string text, std::size_t max_response_bytes,
                   InFlight* in_flight)
    : methods_(&methods),
      max_response_bytes_(max_response_bytes),
      in_flight_(in_flight),
      text_(std::move(text)),
      answers_(max_response_bytes) {
  const std::string_view body = trim_front(text_);
  if (body.starts_with('[')) {
    if (!readable_batch(body)) {
      parse_error_ = true;
    } else if (Elements elements(body); !elements.next()) {
      settle(0, wire::kNullId, std::unexpected(standard_error(StandardError::InvalidRequest)));
    } else {
      batch_ = true;  // read and run in run_pending()
    }
  } else if (body.starts_with('{')) {
    single_call_ = read_call(body, 0);
  } else if (!well_formed(body)) {  // a number beyond the float range is still JSON
    parse_error_ = true;
  } else {
    settle(0, wire::kNullId, std::unexpected(standard_error(StandardError::InvalidRequest)));
  }
  if (settled()) return;
  if (in_flight_ != nullptr) {
    held_.attach(*in_flight_);
    count_held();
  } else {
    own_in_flight_ = std::make_unique<InFlight>(kMaxCallsAtOnce);
    in_flight_ = own_in_flight_.get();
  }
}

std::optional<Exchange::Call> Exchange::read_call(std::string_view text, std::size_t slot) {
  if (!text.starts_with('{')) {
    settle(slot, wire::kNullId, std::unexpected(standard_error(StandardError::InvalidRequest)));
    return std::nullopt;
  }
  auto members = json::split_object_raw(text);
  if (!members) {
    // Only a lone request reaches here unchecked: a batch was checked whole.
    parse_error_ = true;
    return std::nullopt;
  }
  auto request = wire::read_request(*members);
  if (!request) {
    settle(slot, request.error().id,
           std::unexpected(standard_error(StandardError::InvalidRequest)));
    return std::nullopt;
  }
  const std::string_view id = request->id.value_or(wire::kNullId);
  const Callback* callback = methods_->find(request->method);
  if (callback == nullptr) {
    if (request->id)
      settle(slot, id, std::unexpected(standard_error(StandardError::MethodNotFound)));
    return std::nullopt;
  }
  if (const auto* async = std::get_if<AsyncCallback>(callback)) {
    return Call{.slot = slot,
                .id = request->id ? std::string(id) : std::string(),
                .callback = async,
                .params = std::string(request->params)};
  }
  MethodResult outcome;
  try {
    outcome = std::get<SyncCallback>(*callback)(request->params);
  } catch (...) {
    outcome = internal_error();
  }
  if (request->id) settle(slot, id, outcome);
  return std::nullopt;
}

void Exchange::settle(std::size_t slot, std::string_view id, const MethodResult& outcome) {
  std::string response = wire::response(id, outcome, max_response_bytes_);
  if (batch_) {
    answers_.add(slot, response);
    count_held();
  } else {
    single_response_ = std::move(response);
  }
}

asio::awaitable<void> Exchange::run_pending() {
  if (batch_) {
    co_await run_batch();
  } else if (single_call_) {
    co_await run_single();
  }
  // What is left is the reply, which goes out at once.
  held_.set(0);
}

asio::awaitable<void> Exchange::run_single() {
  co_await in_flight_->start_call();
  Call& call = *single_call_;
  MethodResult outcome;
  try {
    outcome = co_await (*call.callback)(std::move(call.params));
  } catch (...) {
    outcome = internal_error();
  }
  if (!call.id.empty()) settle(call.slot, call.id, outcome);
  single_call_.reset();
  in_flight_->end_call();
}

asio::awaitable<void> Exchange::run_batch() {
  auto executor = co_await asio::this_coro::executor;
  // Woken whenever one of this batch's calls ends; every handler here runs on the connection's
  // executor, one at a time, so a wake cannot fall between a check and the wait after it.
  asio::steady_timer wake(executor, asio::steady_timer::time_point::max());
  std::size_t running = 0;

  // Answers most often take about as much as their requests.
  answers_.expect(text_.size());
  Elements elements(trim_front(text_));
  std::size_t slot = 0;
  for (auto element = elements.next(); element; element = elements.next(), ++slot) {
    if (slot != 0 && slot % kCallsBetweenTurns == 0) {
      co_await asio::post(executor, asio::use_awaitable);
    }
    auto call = read_call(*element, slot);
    if (!call) continue;
    co_await in_flight_->start_call();
    ++running;
    const std::size_t params_size = call->params.size();
    params_in_calls_ += params_size;
    count_held();
    auto finish = [this, &running, &wake, params_size, slot = call->slot, id = call->id](
                      std::exception_ptr failure, MethodResult outcome) {
      call_ended(slot, id, params_size, failure ? internal_error() : outcome);
      --running;
      wake.cancel();
    };
    try {
      asio::co_spawn(executor, (*call->callback)(std::move(call->params)),
                     asio::bind_executor(executor, std::move(finish)));
    } catch (...) {
      call_ended(call->slot, call->id, params_size, internal_error());
      --running;
    }
  }
  // Every element has been read: the text is of no further use while the last calls run.
  std::string().swap(text_);
  count_held();
  while (running > 0) {
    co_await wake.async_wait(kTuple);
  }
}

void Exchange::call_ended(std::size_t slot, std::string_view id, std::size_t params_size,
                          const MethodResult& outcome) {
  params_in_calls_ -= params_size;
  // A notification's answer is dropped, but the method still ran to its end.
  if (!id.empty()) settle(slot, id, outcome);
  count_held();
  in_flight_->end_call();
}

Reply Exchange::reply() && {
  if (parse_error_) {
    return {.body = wire::error_response(wire::kNullId, standard_error(StandardError::ParseError)),
            .parse_error = true};
  }
  if (batch_) return {.body = std::move(answers_).join(), .parse_error = false};
  return {.body = std::move(single_response_), .parse_error = false};
}

}  // namespace quillkit::jsonrpc
