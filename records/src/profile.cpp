#include "records/src/profile.hpp"

namespace quillfend::records {

std::expected<QuillfenProfile, quillfen::json::Error> deserialize_profile(std::string_view text) {
  return quillfen::json::read<QuillfenProfile>(text);
}

quillfen::json::Value serialize_profile(const QuillfenProfile& profile) {
  return quillfen::json::to_value(profile);
}

}  // namespace quillfend::records
