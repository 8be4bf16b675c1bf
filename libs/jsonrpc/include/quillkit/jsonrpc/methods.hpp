#pragma once

// The method table: method names mapped to callbacks that receive the raw text of a request's
// `params` member ("null" when the member is absent) and answer with a result or an error
// object. A table is filled before the server starts and never changes while it serves.
//
//   Module<Context> relays{std::move(context)};
//   relays.register_async_method("relays.add",
//       [](std::string params, std::shared_ptr<const Context> ctx)
//           -> boost::asio::awaitable<MethodResult> { ... });
//   root.merge(std::move(relays));

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quillkit/json/value.hpp"
#include "quillkit/jsonrpc/error_object.hpp"

namespace quillkit::jsonrpc {

using MethodResult = std::expected<json::Value, ErrorObject>;

// What the server answers in place of a response longer than `limit`. A method that finds before
// building its result that the response would be longer may end with it: the caller gets the
// same answer either way.
[[nodiscard]] ErrorObject response_too_big(std::size_t limit);

// Answers at once on the connection's own executor; keep it short.
using SyncCallback = std::function<MethodResult(std::string_view params)>;
// Started once per call and driven to its end by the server; the params text is the caller's own
// copy, so the coroutine may keep it across suspensions.
using AsyncCallback = std::function<boost::asio::awaitable<MethodResult>(std::string params)>;
using Callback = std::variant<SyncCallback, AsyncCallback>;

// A name registered twice, in one table or across a merge.
class RegisterError {
 public:
  explicit RegisterError(std::string method_name) : method_name_(std::move(method_name)) {}

  [[nodiscard]] const std::string& method_name() const { return method_name_; }
  // "method `{name}` is already registered"
  [[nodiscard]] std::string message() const;

  friend bool operator==(const RegisterError&, const RegisterError&) = default;

 private:
  std::string method_name_;
};

// The server's view of a table: callbacks only, whatever context they were registered on.
class Methods {
 public:
  [[nodiscard]] std::expected<void, RegisterError> add(std::string name, Callback callback);
  // All of `other` or nothing: a name already here leaves both tables as they were.
  [[nodiscard]] std::expected<void, RegisterError> merge(Methods&& other);

  [[nodiscard]] const Callback* find(std::string_view name) const;
  // In the order of registration (merged tables after the table's own).
  [[nodiscard]] const std::vector<std::string>& names() const { return names_; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
      return std::hash<std::string_view>{}(name);
    }
  };
  std::unordered_map<std::string, Callback, NameHash, std::equal_to<>> callbacks_;
  std::vector<std::string> names_;
};

// A table whose callbacks share one context, held behind a reference count for as long as any
// of them lives. Synchronous callbacks borrow it for the call; asynchronous ones get a reference
// of their own that lasts until their coroutine ends.
template <class Context>
class Module {
 public:
  explicit Module(Context context)
      : context_(std::make_shared<const Context>(std::move(context))) {}

  // callback(std::string_view params, const Context&) -> MethodResult, or a value a
  // json::Value is made from (a method that cannot fail).
  template <class F>
  requires std::invocable<const F&, std::string_view, const Context&>
  [[nodiscard]] std::expected<void, RegisterError> register_method(std::string name, F callback) {
    return methods_.add(std::move(name),
                        SyncCallback{[context = context_, callback = std::move(callback)](
                                         std::string_view params) -> MethodResult {
                          return callback(params, *context);
                        }});
  }

  // callback(std::string params, std::shared_ptr<const Context>) ->
  // boost::asio::awaitable<MethodResult>
  template <class F>
  requires std::invocable<const F&, std::string, std::shared_ptr<const Context>>
  [[nodiscard]] std::expected<void, RegisterError> register_async_method(std::string name,
                                                                         F callback) {
    return methods_.add(
        std::move(name),
        AsyncCallback{[context = context_, callback = std::move(callback)](std::string params) {
          return callback(std::move(params), context);
        }});
  }

  template <class Other>
  [[nodiscard]] std::expected<void, RegisterError> merge(Module<Other>&& other) {
    return methods_.merge(std::move(other).into_methods());
  }
  [[nodiscard]] std::expected<void, RegisterError> merge(Methods&& other) {
    return methods_.merge(std::move(other));
  }

  [[nodiscard]] const Context& context() const { return *context_; }
  [[nodiscard]] const Methods& methods() const { return methods_; }
  [[nodiscard]] Methods into_methods() && { return std::move(methods_); }

 private:
  std::shared_ptr<const Context> context_;
  Methods methods_;
};

}  // namespace quillkit::jsonrpc
