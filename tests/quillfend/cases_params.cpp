// The parameter records of the methods; they are only ever read, so only their value form is
// compared.

#include "quillfend/src/rpc/events/listing/list.hpp"
#include "quillfend/src/rpc/events/listing/publish.hpp"
#include "quillfend/src/rpc/events/note/list.hpp"
#include "quillfend/src/rpc/events/note/publish.hpp"
#include "quillfend/src/rpc/events/profile/publish.hpp"
#include "quillfend/src/rpc/relays/add.hpp"
#include "quillfend/src/rpc/relays/remove.hpp"
#include "quillfend/src/rpc/relays/status.hpp"
#include "tests/support/record_case.hpp"

namespace {

using namespace quillfend::rpc;
using quillkit::testing::value_case;

// Records for the three relay methods. Each line registers, under the text name, the value_case of
// that parameter type, with the name spelled exactly like the type.
QUILLFEND_CASE_TYPE("AddParams", value_case<AddParams>);
QUILLFEND_CASE_TYPE("RemoveParams", value_case<RemoveParams>);
QUILLFEND_CASE_TYPE("StatusParams", value_case<StatusParams>);
// Note and listing records follow, with list before publish for each event kind; together with the
// relay and profile lines that makes eight registrations.
QUILLFEND_CASE_TYPE("ListNotesParams", value_case<ListNotesParams>);
QUILLFEND_CASE_TYPE("PublishNoteParams", value_case<PublishNoteParams>);
QUILLFEND_CASE_TYPE("ListListingParams", value_case<ListListingParams>);
QUILLFEND_CASE_TYPE("PublishListingParams", value_case<PublishListingParams>);
// The profile method has only a publish record, so it takes a single line.
QUILLFEND_CASE_TYPE("PublishProfileParams", value_case<PublishProfileParams>);

}  // namespace
