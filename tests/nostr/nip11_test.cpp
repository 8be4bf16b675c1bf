/*
 * Tests the relay-information fetch: nip11_http_url maps a relay's ws/wss URL to its http/https
 * URL, and fetch_nip11_document GETs that URL with Accept: application/nostr+json, yielding a
 * QuillfenRelayDocument or nothing. TestServer runs its own io_context on a thread, records the
 * raw requests and answers each one through a callback. The fetch helper runs a single fetch on a
 * fresh io_context. The Nip11Fetch fixture clears the proxy variables around each test, so they
 * only act where a test sets them. The cases cover acceptance by body alone, the body limit,
 * redirects, time-outs, abandonment, waiting for a transfer thread, the waiting-bytes bound and
 * proxies.
 */
#include "nostr/src/nip11.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_relay.hpp"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using quillfend::nostr::fetch_nip11_document;
using quillfend::nostr::kNip11BodyLimit;
using quillfend::nostr::nip11_http_url;
using quillfend::records::QuillfenRelayDocument;

// The host is lower-cased and a default port is dropped: wss:443 maps to https with no port. A
// non-default port, the path, the query and the fragment are kept, and an https URL stays as it
// is. Text without a scheme, or empty text, gives nullopt.
TEST(Nip11HttpUrl, SchemeChangesAndTheRestStays) {
  const struct {
    std::string_view relay;
    std::optional<std::string> http;
  } cases[] = {
      {"wss://Relay.Example.com", "https://relay.example.com/"},
      {"wss://relay.example.com:443", "https://relay.example.com/"},
      {"ws://relay.example.com:7777", "http://relay.example.com:7777/"},
      {"ws://relay.example.com/a/b?x=1#f", "http://relay.example.com/a/b?x=1#f"},
      {"https://relay.example.com/", "https://relay.example.com/"},
      {"relay.example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nip11_http_url(c.relay), c.http) << c.relay;
  }
}

// Builds a raw HTTP/1.1 reply with Content-Length set from the body and Connection: close. For
// example, the body "{}" gives "Content-Length: 2".
std::string response(std::string_view status, std::string_view type, std::string_view body) {
  return std::string("HTTP/1.1 ") + std::string(status) + "\r\nContent-Type: " + std::string(type) +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// An HTTP server on 127.0.0.1 that answers each request with what `answer` gives for it; an
// empty answer keeps the connection open without a word.
class TestServer {
 public:
  using Answer = std::function<std::string(const std::string& request)>;

  // Binding to port 0 lets the system choose a free port, which address() reads back. The accept
  // loop is spawned before the thread starts running the context.
  explicit TestServer(Answer answer)
      : answer_(std::move(answer)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() comes before join() because the accept loop and any hour-long silence timer would
  // otherwise keep run() from returning.
  ~TestServer() {
    io_.stop();
    thread_.join();
  }

  [[nodiscard]] std::string address() const {
    return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  // Returns a copy taken under the lock, since serve() appends from the server thread.
  [[nodiscard]] std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      // Each connection is served in its own coroutine, so a silent one does not hold up later
      // requests.
      auto socket = co_await acceptor_.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(asio::ip::tcp::socket socket) {
    std::string request;
    // Waits only for the request head up to the blank line.
    co_await asio::async_read_until(socket, asio::dynamic_buffer(request), "\r\n\r\n",
                                    asio::use_awaitable);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const std::string reply = answer_(request);
    // An empty answer waits an hour, far beyond any time-out in these tests, and keeps the
    // connection open and silent.
    if (reply.empty()) {
      asio::steady_timer silence(io_, 1h);
      co_await silence.async_wait(asio::use_awaitable);
    }
    co_await asio::async_write(socket, asio::buffer(reply), asio::use_awaitable);
    // Closing the sending side marks the end of the reply, which matters for a reply without
    // Content-Length.
    socket.shutdown(asio::ip::tcp::socket::shutdown_send);
  }

  Answer answer_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Runs one fetch to completion on its own io_context. An exception from the coroutine is rethrown
// into the test, and a fetch that found nothing returns nullopt.
std::optional<QuillfenRelayDocument> fetch(std::string relay_url,
                                           std::chrono::milliseconds timeout = 5s) {
  asio::io_context io;
  std::optional<QuillfenRelayDocument> out;
  asio::co_spawn(io, fetch_nip11_document(std::move(relay_url), timeout),
                 [&](std::exception_ptr error, std::optional<QuillfenRelayDocument> document) {
                   if (error) std::rethrow_exception(error);
                   out = std::move(document);
                 });
  io.run();
  return out;
}

// REQUEST_METHOD is included because it marks a CGI program, which changes how HTTP_PROXY is
// treated below.
constexpr const char* kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                           "no_proxy",    "NO_PROXY",   "REQUEST_METHOD"};

// The machine's own proxy settings would send the loopback requests elsewhere.
class Nip11Fetch : public ::testing::Test {
 protected:
  // Saves each variable that is set, then unsets it. TearDown unsets them all again before
  // restoring the saved ones, so anything a test set is removed too.
  void SetUp() override {
    for (const char* name : kProxyVariables) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const char* name : kProxyVariables)
      unsetenv(name);
    for (const auto& [name, value] : saved_)
      setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Only name and supported_nips are expected in the document, so limitation, fees and icon are not
// kept. The request line must carry the ws URL's path and query unchanged.
TEST_F(Nip11Fetch, AsksForNostrJsonAndKeepsTheDeclaredMembers) {
  TestServer server([](const std::string&) {
    return response("200 OK", "application/nostr+json",
                    R"({"name":"r","supported_nips":[1,11],"limitation":{"auth_required":false},)"
                    R"("fees":{"admission":[{"amount":1000,"unit":"msats"}]},"icon":"x"})");
  });
  const auto document = fetch("ws://" + server.address() + "/path?q=1");
  ASSERT_TRUE(document);
  EXPECT_EQ(*document, (QuillfenRelayDocument{
                           .name = "r", .supported_nips = std::vector<std::uint16_t>{1, 11}}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].starts_with("GET /path?q=1 HTTP/1.1\r\n")) << requests[0];
  EXPECT_NE(requests[0].find("\r\nAccept: application/nostr+json\r\n"), std::string::npos)
      << requests[0];
}

// The document comes from the relay's own address, where its WebSocket endpoint also is.
TEST_F(Nip11Fetch, FromTheTestRelay) {
  quillkit::test_support::TestRelay relay;
  relay.set_http_reply({.status = 200,
                        .content_type = "application/nostr+json",
                        .body = R"({"name":"test relay","supported_nips":[1]})"});
  const auto document = fetch(relay.url());
  ASSERT_TRUE(document);
  EXPECT_EQ(document->name, "test relay");
  // Shows the Accept header that the relay's HTTP side received.
  EXPECT_EQ(relay.last_http_accept(), "application/nostr+json");
}

TEST_F(Nip11Fetch, OnlyTheBodyDecides) {
  // The fixed JSON {"name":"r","x":""} is 19 bytes, so the padding is kNip11BodyLimit − 19 bytes.
  // Adding it between the quotes makes the body exactly the limit, and one more 'a' goes one byte
  // over.
  const std::string padding(kNip11BodyLimit - std::string_view(R"({"name":"r","x":""})").size(),
                            'a');
  const struct {
    std::string_view what;
    std::string reply;
    bool document;
  } cases[] = {
      {"404 with a document", response("404 Not Found", "application/json", R"({"name":"r"})"),
       true},
      {"200 with a page", response("200 OK", "text/html", "<!DOCTYPE html><html></html>"), false},
      {"200 with a document of a wrong type",
       response("200 OK", "application/nostr+json", R"({"name":"r","supported_nips":["1"]})"),
       false},
      {"a body right at the limit",
       response("200 OK", "text/plain", R"({"name":"r","x":")" + padding + R"("})"), true},
      {"a body one byte over it",
       response("200 OK", "text/plain", R"({"name":"r","x":")" + padding + R"(a"})"), false},
      {"a body over it without a length",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(kNip11BodyLimit + 1, ' '),
       false},
  };
  // Each case gets its own server, which is stopped at the end of the iteration.
  for (const auto& c : cases) {
    TestServer server([&](const std::string&) { return c.reply; });
    const auto document = fetch("ws://" + server.address());
    EXPECT_EQ(document.has_value(), c.document) << c.what;
    if (document) {
      EXPECT_EQ(document->name, "r") << c.what;
    }
  }
}

// /moved leads to /doc, which answers. /loop redirects to itself without end, and /file points to
// a file: URL. Each of those two gives nothing.
TEST_F(Nip11Fetch, FollowsRedirectsUpToTen) {
  TestServer server([](const std::string& request) {
    if (request.starts_with("GET /doc ")) return response("200 OK", "application/json", "{}");
    if (request.starts_with("GET /file ")) {
      return std::string(
          "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: "
          "0\r\n\r\n");
    }
    return std::string("HTTP/1.1 302 Found\r\nLocation: ") +
           (request.starts_with("GET /moved ") ? "/doc" : "/loop") +
           "\r\nContent-Length: 0\r\n\r\n";
  });
  EXPECT_TRUE(fetch("ws://" + server.address() + "/moved"));
  EXPECT_FALSE(fetch("ws://" + server.address() + "/loop"));
  EXPECT_FALSE(fetch("ws://" + server.address() + "/file"));
}

// The server never answers. The 20 ms timer fires before the fetch completes on the same single
// thread, which shows the wait does not occupy that thread. After 300 ms the fetch completes with
// nothing.
TEST_F(Nip11Fetch, SilentServerGivesNothingAfterTheTimeOutWithoutBlockingTheCaller) {
  TestServer server([](const std::string&) { return std::string(); });
  asio::io_context io;
  bool timer_fired_first = false;
  bool finished = false;
  std::optional<QuillfenRelayDocument> document;
  asio::co_spawn(io, fetch_nip11_document("ws://" + server.address(), 300ms),
                 [&](std::exception_ptr, std::optional<QuillfenRelayDocument> got) {
                   finished = true;
                   document = std::move(got);
                 });
  asio::steady_timer timer(io, 20ms);
  timer.async_wait([&](boost::system::error_code) { timer_fired_first = !finished; });
  io.run();  // one thread: the timer only fires if the transfer is not on it
  EXPECT_TRUE(finished);
  EXPECT_TRUE(timer_fired_first);
  EXPECT_FALSE(document);
}

// The runtime drops its context with fetches under way: the caller's task goes with it and the
// transfer stops instead of finishing into a context that no longer exists.
TEST_F(Nip11Fetch, DroppingTheContextMidFetchAbandonsIt) {
  // The io_context is destroyed with the fetch under way, and the completion handler must never
  // run.
  TestServer server([](const std::string&) { return std::string(); });
  bool finished = false;
  {
    asio::io_context io;
    asio::co_spawn(
        io, fetch_nip11_document("ws://" + server.address(), 60s),
        [&](std::exception_ptr, std::optional<QuillfenRelayDocument>) { finished = true; });
    // Runs in 10 ms slices until the server has the request, so the fetch is under way when `io`
    // goes out of scope.
    while (server.requests().empty())
      io.run_for(10ms);
  }
  EXPECT_FALSE(finished);
}

// Forty fetches are started at once, each with a 60 s time-out. Every one must complete with a
// document, so those that find no free transfer thread wait rather than fail.
TEST_F(Nip11Fetch, MoreFetchesThanThreadsEachWaitForATurn) {
  TestServer server([](const std::string&) {
    return response("200 OK", "application/nostr+json", R"({"name":"r"})");
  });
  constexpr int kFetches = 40;
  int documents = 0;
  asio::io_context io;
  for (int i = 0; i < kFetches; ++i) {
    asio::co_spawn(io, fetch_nip11_document("ws://" + server.address(), 60s),
                   [&](std::exception_ptr, std::optional<QuillfenRelayDocument> document) {
                     documents += document ? 1 : 0;
                   });
  }
  // Returns once every fetch has completed and the context has no work left.
  io.run();
  EXPECT_EQ(documents, kFetches);
}

// Every transfer thread held by a relay that never answers.
class BusyTransfers {
 public:
  // The number of fetches BusyTransfers starts against the silent server.
  static constexpr int kThreads = 8;

  explicit BusyTransfers(asio::io_context& io) {
    for (int i = 0; i < kThreads; ++i) {
      asio::co_spawn(
          io, fetch_nip11_document("ws://" + silent_.address(), 60s),
          [this](std::exception_ptr, std::optional<QuillfenRelayDocument>) { ++finished_; });
    }
    // Runs the context until the silent server has all eight requests, so each of those fetches
    // has begun its transfer before the caller starts more.
    while (silent_.requests().size() < kThreads)
      io.run_for(10ms);
  }
  [[nodiscard]] int finished() const { return finished_; }
  // The path follows "/", so a long path lengthens the URL by its own length.
  [[nodiscard]] std::string url(std::string_view path = "") const {
    return "ws://" + silent_.address() + "/" + std::string(path);
  }

 private:
  TestServer silent_{[](const std::string&) { return std::string(); }};
  int finished_ = 0;
};

// The fetch to the healthy server waits behind the eight busy ones and gives up at its own 200 ms
// time-out. The healthy server never gets a request, and none of the busy fetches complete.
TEST_F(Nip11Fetch, AWaitingFetchGivesUpAtItsOwnTimeOut) {
  TestServer healthy([](const std::string&) {
    return response("200 OK", "application/nostr+json", R"({"name":"r"})");
  });
  int busy_finished = -1;
  {
    asio::io_context io;
    BusyTransfers busy(io);
    bool finished = false;
    std::optional<QuillfenRelayDocument> document;
    asio::co_spawn(io, fetch_nip11_document("ws://" + healthy.address(), 200ms),
                   [&](std::exception_ptr, std::optional<QuillfenRelayDocument> got) {
                     finished = true;
                     document = std::move(got);
                   });
    // Runs one handler at a time and stops as soon as the waiting fetch completes.
    while (!finished)
      io.run_one();
    EXPECT_FALSE(document);
    EXPECT_TRUE(healthy.requests().empty());
    busy_finished = busy.finished();
  }
  EXPECT_EQ(busy_finished, 0);
}

// The line is bounded in bytes, and a long URL takes its length of it.
TEST_F(Nip11Fetch, BeyondTheWaitingBoundTheAnswerIsNothingAtOnce) {
  asio::io_context io;
  BusyTransfers busy(io);
  // Each path is a little under a third of kNip11WaitingBytes. In this test, one of the four
  // fetches completes at once with nothing.
  const std::string path(quillfend::nostr::kNip11WaitingBytes / 3 - 1024, 'p');
  int finished = 0;
  for (int i = 0; i < 4; ++i) {
    asio::co_spawn(io, fetch_nip11_document(busy.url(path), 60s),
                   [&](std::exception_ptr, std::optional<QuillfenRelayDocument> document) {
                     ++finished;
                     EXPECT_FALSE(document);
                   });
  }
  while (finished == 0)
    io.run_one();
  // Runs everything already ready without blocking, then checks that only one fetch completed.
  io.poll();
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(busy.finished(), 0);
}

TEST_F(Nip11Fetch, NotAUrlMeansNoRequest) {
  EXPECT_FALSE(fetch("not a url"));
}

// Upper case or lower case, as the other proxy variables; only in a CGI program, where
// HTTP_PROXY can come from a request's "Proxy:" header, is it left alone.
TEST_F(Nip11Fetch, HonoursUpperCaseHttpProxyOutsideCgi) {
  // In order, the cases check the following. HTTP_PROXY is used for a direct request and after a
  // redirect. REQUEST_METHOD makes it ignored. NO_PROXY exempts 127.0.0.1. Lower-case http_proxy
  // wins over HTTP_PROXY, and HTTP_PROXY wins over ALL_PROXY. A proxy on loopback port 1 gives
  // nothing rather than a direct fetch.
  TestServer direct([](const std::string&) {
    return response("200 OK", "application/json", R"({"name":"direct"})");
  });
  TestServer proxy([](const std::string& request) {
    if (request.find(" /moved HTTP/1.1\r\n") != std::string::npos) {
      return std::string("HTTP/1.1 302 Found\r\nLocation: /doc\r\nContent-Length: 0\r\n\r\n");
    }
    return response("200 OK", "application/json", R"({"name":"via proxy"})");
  });
  const std::string proxy_url = "http://" + proxy.address();
  const std::string dead = "http://127.0.0.1:1";
  using Variables = std::vector<std::pair<const char*, std::string>>;
  const struct {
    Variables variables;
    std::string path;
    std::optional<std::string> name;
  } cases[] = {
      {{{"HTTP_PROXY", proxy_url}}, "/", "via proxy"},
      {{{"HTTP_PROXY", proxy_url}}, "/moved", "via proxy"},
      {{{"HTTP_PROXY", proxy_url}, {"REQUEST_METHOD", "GET"}}, "/", "direct"},
      {{{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}}, "/", "direct"},
      {{{"http_proxy", proxy_url}, {"HTTP_PROXY", dead}}, "/", "via proxy"},
      {{{"HTTP_PROXY", proxy_url}, {"ALL_PROXY", dead}}, "/", "via proxy"},
      {{{"HTTP_PROXY", dead}}, "/", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears all variables before each case so that no case inherits settings from the one before.
    for (const char* name : kProxyVariables)
      unsetenv(name);
    std::string trace;
    for (const auto& [name, value] : c.variables) {
      setenv(name, value.c_str(), 1);
      trace += std::string(name) + "=" + value + " ";
    }
    SCOPED_TRACE(trace + c.path);
    const auto document = fetch("ws://" + direct.address() + c.path);
    ASSERT_EQ(document.has_value(), c.name.has_value());
    if (document) {
      EXPECT_EQ(document->name, c.name);
    }
  }
  const auto requests = proxy.requests();
  ASSERT_FALSE(requests.empty());
  // Through a proxy, the request line carries the absolute URL of the relay, not just the path.
  EXPECT_TRUE(requests[0].starts_with("GET http://" + direct.address() + "/ HTTP/1.1\r\n"))
      << requests[0];
}

// The relay's host is never resolved here, so the document can only come from the proxy that
// http_proxy names. The proxy answers 502 to any other request line.
TEST_F(Nip11Fetch, GoesThroughTheProxyOfTheEnvironment) {
  TestServer proxy([](const std::string& request) {
    if (!request.starts_with("GET http://relay.invalid/ HTTP/1.1\r\n")) {
      return response("502 Bad Gateway", "text/plain", "");
    }
    return response("200 OK", "application/json", R"({"name":"via proxy"})");
  });
  setenv("http_proxy", ("http://" + proxy.address()).c_str(), 1);
  const auto document = fetch("ws://relay.invalid");
  ASSERT_TRUE(document);
  EXPECT_EQ(document->name, "via proxy");
}

}  // namespace
