/*
 * Reads a kind-0 content text into a profile and renders a profile as a JSON value, both via
 * json_shape.
 */
#include "records/src/profile.hpp"

namespace quillfend::records {

std::expected<QuillfenProfile, quillkit::json::Error> deserialize_profile(std::string_view text) {
  return quillkit::json::read<QuillfenProfile>(text);
}

quillkit::json::Value serialize_profile(const QuillfenProfile& profile) {
  return quillkit::json::to_value(profile);
}

}  // namespace quillfend::records
