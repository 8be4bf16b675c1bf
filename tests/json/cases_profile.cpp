// Case types of the profile and relay-document records, and of the conversion of a profile into
// the kind-0 content that events.profile.publish sends.

#include "nostr/src/events/metadata.hpp"
#include "record_case.hpp"
#include "records/src/relay_document.hpp"

namespace {

using quillfen::testing::case_error;
using quillfen::testing::CaseResult;
using quillfen::testing::value_case;
using quillfend::records::QuillfenProfile;
using quillfend::records::QuillfenRelayDocument;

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

QUILLFEND_CASE_TYPE("QuillfenProfile", value_case<QuillfenProfile>);
QUILLFEND_CASE_TYPE("QuillfenRelayDocument", value_case<QuillfenRelayDocument>);
QUILLFEND_CASE_TYPE("ProfileMetadata", profile_metadata_case);

}  // namespace
