#pragma once

// JSON-RPC 2.0 clients for end-to-end tests and benchmarks: one keep-alive HTTP connection, or
// one WebSocket connection, to a server on 127.0.0.1. Calls block the calling thread, and every
// wait on the network (connect, handshake, write, read) is bounded, so a server that stops
// answering fails the call instead of hanging the test. Transport failures are values: the
// text says what failed. One client object is used by one thread at a time.
//
//   RpcHttpClient http(port);
//   auto reply = http.call("events.note.publish", R"({"content":"hi"})");
//   ASSERT_TRUE(reply) << reply.error();
//   EXPECT_EQ(reply->error_code(), 0);
//   EXPECT_EQ(reply->result().find("id")->as_string().size(), 64u);

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillkit/json/value.hpp"

namespace quillfend::e2e {

inline constexpr std::chrono::milliseconds kDefaultBound = std::chrono::seconds(30);

// One JSON-RPC response as it came over the wire.
struct RpcResponse {
  // The exact text: member order on the wire can only be checked here.
  std::string text;
  // The parsed text (object keys sorted).
  quillkit::json::Value value;

  [[nodiscard]] bool is_error() const { return value.find("error") != nullptr; }
  // The `result` member, JSON null when there is none.
  [[nodiscard]] const quillkit::json::Value& result() const;
  // The error object's `code`, 0 when the response is not an error.
  [[nodiscard]] std::int64_t error_code() const;
  // The error object's `message`, empty when the response is not an error.
  [[nodiscard]] std::string error_message() const;
  [[nodiscard]] bool error_has_data() const;
};

using RpcOutcome = std::expected<RpcResponse, std::string>;

// {"jsonrpc":"2.0","id":ID,"method":METHOD,"params":PARAMS} with the params text inserted as
// given (so malformed or oddly spaced parameters can be sent); no params member when absent.
[[nodiscard]] std::string rpc_request(std::uint64_t id, std::string_view method,
                                      std::optional<std::string_view> params);

struct HttpReply {
  unsigned status = 0;
  std::string content_type;
  std::string body;
};

class RpcHttpClient {
 public:
  // Connects on the first request, and again after the server has closed the connection.
  explicit RpcHttpClient(std::uint16_t port, std::chrono::milliseconds bound = kDefaultBound);
  ~RpcHttpClient();
  RpcHttpClient(RpcHttpClient&&) noexcept;
  RpcHttpClient& operator=(RpcHttpClient&&) noexcept;

  // POST / with the body as given.
  [[nodiscard]] std::expected<HttpReply, std::string> post(std::string body);
  // One request; a reply that is not a JSON-RPC response to it is a failure.
  [[nodiscard]] RpcOutcome call(std::string_view method,
                                std::optional<std::string_view> params = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class RpcWebSocketClient {
 public:
  // Connects and completes the opening handshake on the first message.
  explicit RpcWebSocketClient(std::uint16_t port, std::chrono::milliseconds bound = kDefaultBound);
  ~RpcWebSocketClient();
  RpcWebSocketClient(RpcWebSocketClient&&) noexcept;
  RpcWebSocketClient& operator=(RpcWebSocketClient&&) noexcept;

  // One text message out, and separately the next text message in, so that several requests
  // can be in flight on the connection at once.
  [[nodiscard]] std::expected<void, std::string> send(std::string text);
  [[nodiscard]] std::expected<std::string, std::string> receive();
  // One request and its response; nothing else may be in flight.
  [[nodiscard]] RpcOutcome call(std::string_view method,
                                std::optional<std::string_view> params = std::nullopt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillfend::e2e
