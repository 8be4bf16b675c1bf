// The parameter records of the note methods; they are only ever read, so only their value form
// is compared.

#include "quillfend/src/rpc/events/note/list.hpp"
#include "quillfend/src/rpc/events/note/publish.hpp"
#include "tests/support/record_case.hpp"

namespace {
QUILLFEND_CASE_TYPE("ListNotesParams",
                    quillfen::testing::value_case<quillfend::rpc::ListNotesParams>);
QUILLFEND_CASE_TYPE("PublishNoteParams",
                    quillfen::testing::value_case<quillfend::rpc::PublishNoteParams>);
}  // namespace
