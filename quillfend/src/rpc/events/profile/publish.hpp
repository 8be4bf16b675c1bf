#pragma once

// events.profile.publish: a QuillfenProfile published as the daemon's kind-0 event.

#include <boost/asio/awaitable.hpp>
#include <string>

#include "quillfend/src/rpc/method.hpp"
#include "quillkit/json/record.hpp"
#include "records/src/profile.hpp"

namespace quillfend::rpc {

struct PublishProfileParams {
  records::QuillfenProfile profile;

  static constexpr auto json_shape() {
    using namespace quillkit::json;
    return record("PublishProfileParams", field("profile", &PublishProfileParams::profile));
  }
};

// The publish result object. The content is the profile's metadata: URL fields normalised, `bot`
// left out. A URL field that does not parse is the caller's to mend, so it answers as bad
// parameters.
[[nodiscard]] boost::asio::awaitable<RpcResult> profile_publish(std::string params,
                                                                const RpcContext& context);

inline constexpr auto profile_publish_callback = rpc_callback<profile_publish>;

[[nodiscard]] RegisterStep register_profile_publish(RpcModule& module);

}  // namespace quillfend::rpc
