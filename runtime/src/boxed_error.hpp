#pragma once

// The one error that ends start-up, whichever step raised it. It owns the error value unchanged
// (type, variant and fields), so the fatal error message renders exactly what the step reported
// and a caller or test can still ask for the concrete type.

#include <concepts>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "quillkit/debugrender/node.hpp"

namespace quillfend::runtime {

template <typename E>
concept RenderableError = std::move_constructible<E> && requires(const E& error) {
  { error.debug_node() } -> std::convertible_to<quillkit::debugrender::Node>;
};

// An operating-system or library error code, rendered in the Os { code, kind, message } form.
template <typename E>
concept ErrorCode = std::same_as<E, std::error_code>;

class BoxedError {
 public:
  template <typename E>
  requires(RenderableError<E> || ErrorCode<E>) explicit BoxedError(E error)
      : value_(std::make_unique<Holder<E>>(std::move(error))) {}

  BoxedError(BoxedError&&) noexcept = default;
  BoxedError& operator=(BoxedError&&) noexcept = default;

  // The boxed value when it is an E, else null.
  template <typename E>
  [[nodiscard]] const E* get() const {
    const auto* holder = dynamic_cast<const Holder<E>*>(value_.get());
    return holder != nullptr ? &holder->value : nullptr;
  }

  [[nodiscard]] quillkit::debugrender::Node debug_node() const { return value_->debug_node(); }

 private:
  struct Base {
    virtual ~Base() = default;
    [[nodiscard]] virtual quillkit::debugrender::Node debug_node() const = 0;
  };

  template <typename E>
  struct Holder final : Base {
    explicit Holder(E error) : value(std::move(error)) {}
    [[nodiscard]] quillkit::debugrender::Node debug_node() const override {
      if constexpr (ErrorCode<E>) {
        return render_error_code(value);
      } else {
        return value.debug_node();
      }
    }
    E value;
  };

  static quillkit::debugrender::Node render_error_code(const std::error_code& code);

  std::unique_ptr<const Base> value_;
};

}  // namespace quillfend::runtime
