#pragma once

// An executor that submits all its work as a continuation of whatever runs now.
//
// A connection's steps follow one another: a read completes, its message is handled, the next
// read starts. On a pool of several threads every plain post of such a step wakes an idle
// thread and hands the connection over to it while the posting thread goes to sleep: two
// context switches per message, which on a busy connection cost more than the message. As a
// continuation the step runs on the same thread once the current handler returns; submitted
// from outside the pool it is an ordinary post. Other connections' steps still spread over the
// pool, since a thread that takes work from the shared queue wakes another when more waits.

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <type_traits>
#include <utility>

namespace quillkit::nostrclient {

template <typename Inner>
class ContinuingExecutor {
 public:
  explicit ContinuingExecutor(const Inner& inner)
      : inner_(boost::asio::prefer(inner, boost::asio::execution::relationship.continuation)) {}

  template <typename Function>
  void execute(Function&& function) const {
    inner_.execute(std::forward<Function>(function));
  }

  // Whatever the submitter asks for, the relationship stays a continuation.
  [[nodiscard]] ContinuingExecutor prefer(boost::asio::execution::relationship_t::fork_t) const {
    return *this;
  }
  [[nodiscard]] ContinuingExecutor prefer(
      boost::asio::execution::relationship_t::continuation_t) const {
    return *this;
  }
  template <typename Property>
  requires boost::asio::can_prefer<const Inner&, Property>::value [[nodiscard]] ContinuingExecutor
  prefer(const Property& property) const {
    return ContinuingExecutor(Inner(boost::asio::prefer(inner_, property)));
  }
  template <typename Property>
  requires boost::asio::can_require<const Inner&, Property>::value [[nodiscard]] ContinuingExecutor
  require(const Property& property) const {
    return ContinuingExecutor(Inner(boost::asio::require(inner_, property)));
  }
  template <typename Property>
  requires boost::asio::can_query<const Inner&, Property>::value [[nodiscard]] decltype(auto) query(
      const Property& property) const {
    return boost::asio::query(inner_, property);
  }

  friend bool operator==(const ContinuingExecutor&, const ContinuingExecutor&) noexcept = default;

 private:
  Inner inner_;
};

}  // namespace quillkit::nostrclient
