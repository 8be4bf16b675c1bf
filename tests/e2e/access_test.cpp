// Who may call the daemon: requests carrying the Origin of another site's page, or a Host that
// is a DNS name (a rebinding attack needs one), are refused before any method runs, over POST
// and over the WebSocket upgrade alike. Every case asks for a note to be published, so a case
// that should have been refused and was not shows up at the test relay.

#include <gtest/gtest.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "e2e/test_daemon.hpp"
#include "support/bounded_io.hpp"
#include "support/test_relay.hpp"
#include "support/wait.hpp"

namespace {

namespace asio = boost::asio;
using quillfend::e2e::TestDaemon;
using quillkit::test_support::eventually;
using quillkit::test_support::TestRelay;

enum class Transport { Post, Upgrade };

struct Case {
  const char* name;
  std::optional<std::string_view> origin;  // "{P}" stands for the daemon's port
  std::optional<std::string_view> host;
  const char* refusal;  // the 403 text, or nullptr when the request is served
  bool post_only = false;
};

constexpr std::string_view kLoopbackHost = "127.0.0.1:{P}";

const Case cases[] = {
    {"no_origin", std::nullopt, kLoopbackHost, nullptr},
    {"origin_localhost", "http://localhost:{P}", kLoopbackHost, nullptr},
    {"origin_loopback_v4", "http://127.0.0.1:{P}", kLoopbackHost, nullptr},
    {"origin_loopback_v6", "http://[::1]:{P}", kLoopbackHost, nullptr},
    {"origin_dot_localhost", "http://app.localhost", kLoopbackHost, nullptr},
    {"origin_other_site", "https://evil.example", kLoopbackHost, "Origin not allowed"},
    {"origin_null", "null", kLoopbackHost, "Origin not allowed"},
    {"origin_loopback_lookalike", "http://127.0.0.1.evil.example", kLoopbackHost,
     "Origin not allowed"},
    // An origin built from the address the client connected to, as some client libraries send.
    {"origin_equal_to_host_ip", "http://192.0.2.7:8080", "192.0.2.7:8080", nullptr},
    {"origin_ip_other_than_host", "http://192.0.2.7:{P}", kLoopbackHost, "Origin not allowed"},
    {"origin_ip_other_port", "http://192.0.2.7:9000", "192.0.2.7:8080", "Origin not allowed"},
    {"host_loopback_v6", std::nullopt, "[::1]:{P}", nullptr},
    {"host_localhost", std::nullopt, "localhost:{P}", nullptr},
    {"host_dns_name", std::nullopt, "rebind.attacker.example:{P}", "Host not allowed"},
    // A WebSocket handshake must name its Host (RFC 6455 section 4.1): without one it fails
    // as a handshake, whoever sends it.
    {"host_absent", std::nullopt, std::nullopt, nullptr, true},
    // Who may call is decided before anything else about the request.
    {"origin_before_host", "https://evil.example", "rebind.attacker.example", "Origin not allowed"},
};

std::string with_port(std::string_view text, std::uint16_t port) {
  std::string out(text);
  if (const auto at = out.find("{P}"); at != std::string::npos) {
    out.replace(at, 3, std::to_string(port));
  }
  return out;
}

std::string publish_request(std::string_view content) {
  return R"({"jsonrpc":"2.0","id":1,"method":"events.note.publish","params":{"content":")" +
         std::string(content) + R"("}})";
}

// A client's text frame (RFC 6455 section 5.2) masked with a zero key, which leaves the payload
// as it is.
std::string masked_text_frame(std::string_view payload) {
  std::string frame{static_cast<char>(0x81)};
  if (payload.size() < 126) {
    frame += static_cast<char>(0x80 | payload.size());
  } else {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  frame += std::string(4, '\0');
  frame += payload;
  return frame;
}

std::string request_head(const Case& c, Transport transport, std::uint16_t port,
                         std::size_t body_size) {
  std::string head = transport == Transport::Post ? "POST / HTTP/1.1\r\n" : "GET / HTTP/1.1\r\n";
  if (c.host) head += "Host: " + with_port(*c.host, port) + "\r\n";
  if (c.origin) head += "Origin: " + with_port(*c.origin, port) + "\r\n";
  if (transport == Transport::Post) {
    return head + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body_size) +
           "\r\n\r\n";
  }
  return head +
         "Upgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// One blocking connection whose every read is bounded: a server that neither answers nor
// closes fails the case instead of hanging it.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
  }
  void write(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  // Reads until `enough` says the reply is whole, or the server closes.
  std::string& read_until(bool (*enough)(std::string_view)) {
    std::array<char, 4096> chunk{};
    while (!enough(received_)) {
      const auto read = quillkit::test_support::within(
          io_, socket_, [&](auto done) { socket_.async_read_some(asio::buffer(chunk), done); });
      if (read.ec) break;
      received_.append(chunk.data(), read.bytes);
    }
    return received_;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::string received_;
};

bool never(std::string_view) {
  return false;
}
bool has_head(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos;
}

// The reply to the publish request, in either transport, is an object holding "sent".
bool has_publish_result(std::string_view received) {
  return received.find(R"("sent")") != std::string_view::npos;
}

class Access : public ::testing::TestWithParam<std::tuple<Case, Transport>> {
 protected:
  static void SetUpTestSuite() {
    relay_ = new TestRelay;
    daemon_ = new TestDaemon;
    daemon_->add_relay(relay_->url());
  }
  static void TearDownTestSuite() {
    delete daemon_;
    delete relay_;
  }
  static TestRelay* relay_;
  static TestDaemon* daemon_;
};
TestRelay* Access::relay_ = nullptr;
TestDaemon* Access::daemon_ = nullptr;

bool stored_note_with(const TestRelay& relay, std::string_view content) {
  const std::string needle = "\"content\":\"" + std::string(content) + "\"";
  for (const auto& event : relay.events()) {
    if (event.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Sends the publish request as the case says and returns everything the server sent.
std::string call(const Case& c, Transport transport, std::uint16_t port, std::string_view content) {
  const std::string request = publish_request(content);
  RawClient client(port);
  if (transport == Transport::Post) {
    client.write(request_head(c, transport, port, request.size()) + request);
    return c.refusal == nullptr ? client.read_until(has_publish_result) : client.read_until(never);
  }
  if (c.refusal != nullptr) {
    // The message right behind the head: a refused upgrade must not read it as one.
    client.write(request_head(c, transport, port, 0) + masked_text_frame(request));
    return client.read_until(never);
  }
  client.write(request_head(c, transport, port, 0));
  if (!client.read_until(has_head).starts_with("HTTP/1.1 101 ")) return client.read_until(never);
  client.write(masked_text_frame(request));
  return client.read_until(has_publish_result);
}

TEST_P(Access, ServesOnlyLocalCallers) {
  const auto& [c, transport] = GetParam();
  const std::uint16_t port = daemon_->port();
  const std::string content =
      std::string(c.name) + (transport == Transport::Post ? "-post" : "-upgrade");
  const std::string received = call(c, transport, port, content);

  if (c.refusal == nullptr) {
    const std::string_view status =
        transport == Transport::Post ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 101 ";
    EXPECT_TRUE(received.starts_with(status)) << received;
    EXPECT_TRUE(has_publish_result(received)) << received;
    EXPECT_TRUE(stored_note_with(*relay_, content));
    return;
  }
  const std::string body = c.refusal;
  EXPECT_EQ(received, "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  // A publish that had run would have reached the relay before the server closed; a served
  // call afterwards, on the same relay connection, shows the relay is listening.
  const Case probe{"probe", std::nullopt, kLoopbackHost, nullptr};
  const std::string probe_content = content + "-probe";
  (void)call(probe, Transport::Post, port, probe_content);
  ASSERT_TRUE(eventually([&] { return stored_note_with(*relay_, probe_content); }));
  EXPECT_FALSE(stored_note_with(*relay_, content));
}

INSTANTIATE_TEST_SUITE_P(OriginAndHost, Access, ::testing::ValuesIn([] {
                           std::vector<std::tuple<Case, Transport>> runs;
                           for (const Case& c : cases) {
                             runs.emplace_back(c, Transport::Post);
                             if (!c.post_only) runs.emplace_back(c, Transport::Upgrade);
                           }
                           return runs;
                         }()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Transport::Post ? "_post"
                                                                              : "_upgrade");
                         });

}  // namespace
