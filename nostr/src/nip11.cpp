#include "nostr/src/nip11.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "quillfen/url/url.hpp"

namespace quillfend::nostr {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using records::QuillfenRelayDocument;

namespace {

// Threads that run blocking transfers, owned by one execution context. The context shuts its
// services down before its scheduler, so the threads are stopped and joined while completions
// can still be handed to it; a transfer under way sees the stop and ends early.
class TransferPool : public asio::execution_context::service {
 public:
  using key_type = TransferPool;
  static inline asio::execution_context::id id;

  using Job = std::move_only_function<void(std::stop_token)>;

  // Threads start when every one is busy, up to this many; they stay for later fetches.
  static constexpr std::size_t kMaxThreads = 8;
  // Queued and running together. Beyond it a fetch gives up at once rather than wait in a line
  // that nothing bounds; a queued fetch's time-out runs while it waits.
  static constexpr std::size_t kMaxJobs = 32;

  explicit TransferPool(asio::execution_context& context) : service(context) {}
  ~TransferPool() override { shutdown(); }

  // Takes the job only when it is accepted.
  bool submit(Job& job) {
    std::lock_guard lock(mutex_);
    if (stopped_ || jobs_.size() + running_ >= kMaxJobs) return false;
    if (idle_ == jobs_.size()) add_thread();
    if (threads_.empty()) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

 private:
  void shutdown() override {
    std::deque<Job> dropped;
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
      dropped.swap(jobs_);
    }
    // Dropping a job drops its waiting caller; that happens outside the lock.
    dropped.clear();
    for (auto& thread : threads_)
      thread.request_stop();
    threads_.clear();  // joins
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
      Job job;
      {
        std::unique_lock lock(mutex_);
        if (!ready_.wait(lock, stop, [this] { return !jobs_.empty(); })) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        ++running_;
      }
      job(stop);
      job = nullptr;
      std::lock_guard lock(mutex_);
      --running_;
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<Job> jobs_;
  std::size_t running_ = 0;
  std::size_t idle_ = 0;  // threads waiting for a job
  bool stopped_ = false;
  std::vector<std::jthread> threads_;
};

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
std::optional<std::string> upper_case_http_proxy(std::string_view url) {
  constexpr std::string_view http = "http://";
  if (url.size() < http.size() ||
      !std::equal(http.begin(), http.end(), url.begin(), [](char a, char b) {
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
std::optional<QuillfenRelayDocument> fetch_blocking(std::string url, Clock::time_point deadline,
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

using Signature = void(std::optional<QuillfenRelayDocument>);

// Hands the transfer to the pool of `executor`'s context and completes on the caller's executor.
template <class Token>
auto async_fetch(asio::any_io_executor executor, std::string url, Clock::time_point deadline,
                 Token&& token) {
  return asio::async_initiate<Token, Signature>(
      [](auto handler, asio::any_io_executor executor, std::string url,
         Clock::time_point deadline) {
        // Shared so that the caller can still be answered when the pool turns the job down.
        auto caller = std::make_shared<decltype(handler)>(std::move(handler));
        auto answer = [caller, done = asio::prefer(asio::get_associated_executor(*caller, executor),
                                                   asio::execution::outstanding_work.tracked)](
                          std::optional<QuillfenRelayDocument> document) {
          asio::post(done, [caller, document = std::move(document)]() mutable {
            auto complete = std::move(*caller);
            std::move(complete)(std::move(document));
          });
        };
        auto& pool =
            asio::use_service<TransferPool>(asio::query(executor, asio::execution::context));
        TransferPool::Job job = [answer, url = std::move(url),
                                 deadline](std::stop_token stop) mutable {
          answer(fetch_blocking(std::move(url), deadline, stop));
        };
        if (!pool.submit(job)) answer(std::nullopt);
      },
      std::forward<Token>(token), std::move(executor), std::move(url), deadline);
}

}  // namespace

std::optional<std::string> nip11_http_url(std::string_view relay_url) {
  auto url = quillfen::url::parse(relay_url);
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
