// The conversion of a profile into the kind-0 content that events.profile.publish sends.

#include "nostr/src/events/metadata.hpp"
#include "tests/support/record_case.hpp"

namespace {

using quillkit::testing::case_error;
using quillkit::testing::CaseResult;

CaseResult profile_metadata_case(std::string_view input) {
  const auto profile = quillfend::records::deserialize_profile(input);
  if (!profile) return case_error(profile.error().to_string());
  const auto metadata = quillfend::nostr::profile_to_metadata(*profile);
  if (!metadata) return case_error(metadata.error().message());
  CaseResult result;  // the content has a text form only
  result.ok = true;
  result.text = metadata->to_json();
  return result;
}

QUILLFEND_CASE_TYPE("ProfileMetadata", profile_metadata_case);

}  // namespace
