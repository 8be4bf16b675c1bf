/*
 * Checks that Module<Context> binds each callback to its context, refuses a repeated name, merges
 * whole modules or nothing, and becomes a Methods table. Methods::find gives either a pointer to a
 * variant or nullptr for an unknown name. The variant holds a SyncCallback, called with the params
 * text, or an AsyncCallback, whose awaitable runs on an io_context.
 */
#include "quillkit/jsonrpc/methods.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace quillkit::jsonrpc {
namespace {

namespace asio = boost::asio;

struct Context {
  std::string name;
};

// std::get throws std::bad_variant_access for an async method, and an unknown name dereferences
// null, so pass only registered sync names.
MethodResult call_sync(const Methods& methods, std::string_view name, std::string_view params) {
  return std::get<SyncCallback>(*methods.find(name))(params);
}

TEST(Module, RegistersAndCallsOnItsContext) {
  Module<Context> module{Context{"ctx"}};
  ASSERT_TRUE(module.register_method("echo", [](std::string_view params, const Context& context) {
    return json::Value(context.name + ":" + std::string(params));
  }));
  // The async form takes params as std::string and the context as a shared_ptr, so the coroutine
  // frame owns both across suspension.
  ASSERT_TRUE(module.register_async_method(
      "later",
      [](std::string params,
         std::shared_ptr<const Context> context) -> asio::awaitable<MethodResult> {
        co_return json::Value(context->name + ":" + params);
      }));

  Methods methods = std::move(module).into_methods();
  EXPECT_EQ(call_sync(methods, "echo", "[1]"), MethodResult(json::Value("ctx:[1]")));

  asio::io_context io;
  auto later =
      asio::co_spawn(io, std::get<AsyncCallback>(*methods.find("later"))("{}"), asio::use_future);
  // io.run() drives the coroutine to its end before the future is read, so get() does not wait.
  io.run();
  EXPECT_EQ(later.get(), MethodResult(json::Value("ctx:{}")));
  EXPECT_EQ(methods.find("missing"), nullptr);
}

TEST(Module, ADuplicateNameIsRefused) {
  Module<Context> module{Context{}};
  auto ping = [](std::string_view, const Context&) { return json::Value("pong"); };
  ASSERT_TRUE(module.register_method("system.ping", ping));
  auto again = module.register_method("system.ping", ping);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().method_name(), "system.ping");
  EXPECT_EQ(again.error().message(), "method `system.ping` is already registered");
}

TEST(Module, MergeIsAllOrNothingAndKeepsTheOrder) {
  auto ok = [](std::string_view, const Context&) { return json::Value(true); };
  Module<Context> root{Context{}};
  ASSERT_TRUE(root.register_method("b", ok));

  Module<Context> clash{Context{}};
  ASSERT_TRUE(clash.register_method("c", ok));
  ASSERT_TRUE(clash.register_method("b", ok));
  // clash registers c before the clashing b, yet root afterwards still holds only its own b.
  auto refused = root.merge(std::move(clash));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().method_name(), "b");
  EXPECT_EQ(root.methods().names(), std::vector<std::string>{"b"});

  // A module of another context type merges too, and names stay in registration order, b then a.
  Module<int> other{7};
  ASSERT_TRUE(other.register_method(
      "a", [](std::string_view, const int& seven) { return json::Value(seven); }));
  ASSERT_TRUE(root.merge(std::move(other)));
  EXPECT_EQ(root.methods().names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(call_sync(root.methods(), "a", "null"), MethodResult(json::Value(7)));
}

TEST(Module, TheContextLivesAsLongAsACallbackHoldsIt) {
  auto context = std::make_shared<std::weak_ptr<const Context>>();
  Methods methods;
  {
    Module<Context> module{Context{"kept"}};
    ASSERT_TRUE(module.register_method(
        "name", [](std::string_view, const Context& c) { return json::Value(c.name); }));
    // The module dies with this block; the call below still reads the context kept by the
    // callback.
    methods = std::move(module).into_methods();
  }
  EXPECT_EQ(call_sync(methods, "name", "null"), MethodResult(json::Value("kept")));
}

}  // namespace
}  // namespace quillkit::jsonrpc
