#pragma once

// g++ 12's std::expected has no transform or transform_error yet; these two stand in for them,
// so that a step which only hands its error on says so in one call.

#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

namespace quillkit::nostrclient {

// The value through `fn`, or the error as it came.
template <typename T, typename E, typename Fn>
[[nodiscard]] std::expected<std::invoke_result_t<Fn, T&&>, E> map_value(std::expected<T, E> result,
                                                                        Fn&& fn) {
  if (!result) return std::unexpected(std::move(result).error());
  return std::invoke(std::forward<Fn>(fn), std::move(*result));
}

// The value as it came, or the error through `fn`.
template <typename T, typename E, typename Fn>
[[nodiscard]] std::expected<T, std::invoke_result_t<Fn, E&&>> map_error(std::expected<T, E> result,
                                                                        Fn&& fn) {
  if (result) {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return std::unexpected(std::invoke(std::forward<Fn>(fn), std::move(result).error()));
}

}  // namespace quillkit::nostrclient
