#include "nostr/src/nip11.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quillkit/url/url.hpp"

namespace quillfend::nostr {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using records::QuillfenRelayDocument;

namespace {

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<std::string*>(user);
  const std::size_t n = size * count;
  // Answering anything but n ends the transfer with an error.
  if (n > kNip11BodyLimit - body.size()) return 0;
  body.append(data, n);
  return n;
}

int stop_requested(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(user)->stop_requested() ? 1 : 0;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl reads the proxy variables itself, all but upper-case HTTP_PROXY for http: in a CGI
// program that variable can come from a request's "Proxy:" header. Outside CGI (no
// REQUEST_METHOD) it is honoured like the others, after http_proxy and before ALL_PROXY, the
// order libcurl keeps for every other scheme. NO_PROXY still applies: libcurl checks it also
// for a proxy given as an option.
[[nodiscard]] std::optional<std::string> upper_case_http_proxy(std::string_view url) {
  constexpr std::string_view kHttp = "http://";
  if (url.size() < kHttp.size() ||
      !std::equal(kHttp.begin(), kHttp.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return std::nullopt;
  }
  if (std::getenv("http_proxy") != nullptr || std::getenv("REQUEST_METHOD") != nullptr) {
    return std::nullopt;
  }
  const char* proxy = std::getenv("HTTP_PROXY");
  if (proxy == nullptr || *proxy == '\0') return std::nullopt;
  return std::string(proxy);
}

// Redirects are followed here rather than by libcurl so that each hop gets the proxy of its
// own scheme.
constexpr int kMaxRedirects = 10;

// The blocking half: one easy handle per fetch, so that no connection, TLS session or name
// look-up is shared between relays or calls.
[[nodiscard]] std::optional<QuillfenRelayDocument> fetch_blocking(std::string url,
                                                                  Clock::time_point deadline,
                                                                  const std::stop_token& stop) {
  if (deadline <= Clock::now()) return std::nullopt;
  init_curl_once();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 &curl_easy_cleanup);
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Accept: application/nostr+json"), &curl_slist_free_all);
  if (!easy || !headers) return std::nullopt;
  CURL* h = easy.get();
  std::string body;
  const CURLcode set[] = {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L),
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()),
      // Relay URLs come from callers: never let one reach a file or another protocol.
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L),
      // Signals would reach the whole process; the threaded resolver needs none.
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kNip11BodyLimit)),
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body),
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body),
      curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L),
      curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &stop_requested),
      curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop),
  };
  for (const CURLcode code : set) {
    if (code != CURLE_OK) return std::nullopt;
  }
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    const std::optional<std::string> proxy = upper_case_http_proxy(url);
    body.clear();
    // A null proxy leaves the choice to libcurl's own reading of the environment.
    if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : nullptr) != CURLE_OK ||
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count())) != CURLE_OK ||
        curl_easy_perform(h) != CURLE_OK) {
      return std::nullopt;
    }
    const char* location = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK) return std::nullopt;
    if (location == nullptr) break;
    if (redirects == kMaxRedirects) return std::nullopt;
    url = location;
  }
  auto document = records::deserialize_relay_document(body);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// One fetch from its submission to its answer. The caller is answered exactly once: by the
// thread that ran the transfer, or by the timer when the deadline passes while the fetch still
// waits for a thread. Which one it is, the pool's lock decides.
struct PendingFetch {
  PendingFetch(const asio::any_io_executor& executor, std::string url, Clock::time_point deadline)
      : url(std::move(url)), deadline(deadline), timer(executor, deadline) {}

  std::string url;
  Clock::time_point deadline;
  asio::steady_timer timer;
  // Where the caller is answered; holding it keeps the caller's context running meanwhile.
  asio::any_io_executor done;
  std::move_only_function<void(std::optional<QuillfenRelayDocument>)> complete;
  // What the fetch counts against the pool's bound while it waits.
  std::size_t bytes = 0;
  // Guarded by the pool's lock.
  bool waiting = false;
  std::list<std::shared_ptr<PendingFetch>>::iterator place;
};

void answer(std::shared_ptr<PendingFetch> fetch, std::optional<QuillfenRelayDocument> document) {
  const asio::any_io_executor done = fetch->done;
  asio::post(done, [fetch = std::move(fetch), document = std::move(document)]() mutable {
    fetch->timer.cancel();
    auto complete = std::move(fetch->complete);
    complete(std::move(document));
  });
}

// Threads that run blocking transfers, owned by one execution context. The context shuts its
// services down before its scheduler, so the threads are stopped and joined while completions
// can still be handed to it; a transfer under way sees the stop and ends early.
class TransferPool : public asio::execution_context::service {
 public:
  using key_type = TransferPool;
  static inline asio::execution_context::id id;

  // Threads start when every one is busy, up to this many; they stay for later fetches.
  static constexpr std::size_t kMaxThreads = 8;

  explicit TransferPool(asio::execution_context& context) : service(context) {}
  ~TransferPool() override { shutdown(); }

  // Queues the fetch for the next free thread; false when the pool cannot take it.
  bool submit(const std::shared_ptr<PendingFetch>& fetch) {
    std::lock_guard lock(mutex_);
    fetch->bytes = sizeof(PendingFetch) + fetch->url.size();
    if (stopped_ || fetch->bytes > kNip11WaitingBytes - waiting_bytes_) return false;
    if (idle_ == waiting_.size()) add_thread();
    if (threads_.empty()) return false;
    fetch->place = waiting_.insert(waiting_.end(), fetch);
    fetch->waiting = true;
    waiting_bytes_ += fetch->bytes;
    ready_.notify_one();
    return true;
  }

  // Takes a fetch whose deadline has come out of the line; false when a thread has it already.
  bool withdraw(PendingFetch& fetch) {
    std::lock_guard lock(mutex_);
    if (!fetch.waiting) return false;
    take(fetch);
    waiting_.erase(fetch.place);
    return true;
  }

 private:
  void shutdown() override {
    std::list<std::shared_ptr<PendingFetch>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      for (auto& fetch : waiting_)
        take(*fetch);
      dropped.swap(waiting_);
    }
    // Dropping a fetch drops its waiting caller; that happens outside the lock.
    dropped.clear();
    for (auto& thread : threads_)
      thread.request_stop();
    threads_.clear();  // joins
  }

  void take(PendingFetch& fetch) {
    fetch.waiting = false;
    waiting_bytes_ -= fetch.bytes;
  }

  void add_thread() {
    if (threads_.size() == kMaxThreads) return;
    try {
      threads_.emplace_back([this](std::stop_token stop) { work(stop); });
      ++idle_;
    } catch (const std::system_error&) {
      // The threads already there still serve; with none at all no fetch can run.
    }
  }

  void work(std::stop_token stop) {
    for (;;) {
      std::shared_ptr<PendingFetch> fetch;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [this] { return !waiting_.empty(); })) return;
        fetch = std::move(waiting_.front());
        waiting_.pop_front();
        take(*fetch);
        --idle_;
      }
      auto document = fetch_blocking(fetch->url, fetch->deadline, stop);
      answer(std::move(fetch), std::move(document));
      std::lock_guard lock(mutex_);
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::list<std::shared_ptr<PendingFetch>> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::size_t idle_ = 0;  // threads waiting for a fetch
  bool stopped_ = false;
  std::vector<std::jthread> threads_;
};

using Signature = void(std::optional<QuillfenRelayDocument>);

// Hands the transfer to the pool of `executor`'s context and completes on the caller's executor.
template <class Token>
auto async_fetch(asio::any_io_executor executor, std::string url, Clock::time_point deadline,
                 Token&& token) {
  return asio::async_initiate<Token, Signature>(
      [](auto handler, asio::any_io_executor executor, std::string url,
         Clock::time_point deadline) {
        auto fetch = std::make_shared<PendingFetch>(executor, std::move(url), deadline);
        fetch->done = asio::prefer(asio::get_associated_executor(handler, executor),
                                   asio::execution::outstanding_work.tracked);
        fetch->complete = std::move(handler);
        auto& pool =
            asio::use_service<TransferPool>(asio::query(executor, asio::execution::context));
        // The wait for a thread ends at the fetch's own deadline; the timer is set before the
        // pool can answer, so that its cancellation always finds it waiting.
        fetch->timer.async_wait([fetch, &pool](const boost::system::error_code& error) {
          if (!error && pool.withdraw(*fetch)) answer(fetch, std::nullopt);
        });
        if (!pool.submit(fetch)) answer(fetch, std::nullopt);
      },
      std::forward<Token>(token), std::move(executor), std::move(url), deadline);
}

}  // namespace

std::optional<std::string> nip11_http_url(std::string_view relay_url) {
  auto url = quillkit::url::parse(relay_url);
  if (!url) return std::nullopt;
  std::string scheme(url->scheme());
  if (scheme == "ws") {
    scheme = "http";
  } else if (scheme == "wss") {
    scheme = "https";
  }
  if (!url->set_scheme(scheme)) return std::nullopt;
  return url->href();
}

asio::awaitable<std::optional<QuillfenRelayDocument>> fetch_nip11_document(
    std::string relay_url, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  auto url = nip11_http_url(relay_url);
  if (!url) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  co_return co_await async_fetch(std::move(executor), std::move(*url), deadline,
                                 asio::use_awaitable);
}

}  // namespace quillfend::nostr
