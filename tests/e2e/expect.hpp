#pragma once

// Assertions that the end-to-end tests share: a JSON text read back, and an error answer checked
// for its code, its exact message and the absence of `data`.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "e2e/rpc_client.hpp"
#include "quillkit/json/value.hpp"

namespace quillfend::e2e {

// The value of a JSON text that must be well formed (null, with a test failure, when it is not).
inline quillkit::json::Value parsed(std::string_view text) {
  auto value = quillkit::json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : quillkit::json::Value();
}

inline void expect_error(const RpcOutcome& reply, std::int64_t code, std::string_view message,
                         std::string_view context) {
  ASSERT_TRUE(reply) << context << ": " << reply.error();
  EXPECT_EQ(reply->error_code(), code) << context << ": " << reply->text;
  EXPECT_EQ(reply->error_message(), message) << context;
  EXPECT_FALSE(reply->error_has_data()) << context;
}

}  // namespace quillfend::e2e
