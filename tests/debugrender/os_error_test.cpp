/*
 * Checks how os_error renders a std::error_code: a system code becomes an Os record with its
 * number, a kind name and its message, while a code of another category becomes an Error record
 * naming that category.
 */
#include "quillkit/debugrender/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <system_error>

#include "quillkit/debugrender/node.hpp"

namespace {

using quillkit::debugrender::os_error;
using quillkit::debugrender::render;

TEST(OsError, ErrnoCodeRendersAsOsRecord) {
  EXPECT_EQ(render(os_error(std::error_code(EADDRINUSE, std::system_category()))),
            "Os {\n"
            "    code: 98,\n"
            "    kind: AddrInUse,\n"
            "    message: \"Address already in use\",\n"
            "}");
  // A generic-category code made from std::errc renders as an Os record as well.
  EXPECT_EQ(render(os_error(std::make_error_code(std::errc::no_such_file_or_directory))),
            "Os {\n"
            "    code: 2,\n"
            "    kind: NotFound,\n"
            "    message: \"No such file or directory\",\n"
            "}");
}

// An errno with no kind of its own falls back to Uncategorized.
TEST(OsError, UnknownErrnoIsUncategorized) {
  EXPECT_EQ(quillkit::debugrender::os_error_kind(EBADMSG), "Uncategorized");
}

TEST(OsError, OtherCategoryNamesItself) {
  // The expected number and message come from the code itself, so only the record's shape and the
  // category name are fixed.
  const auto code = std::make_error_code(std::future_errc::no_state);
  EXPECT_EQ(render(os_error(code)),
            "Error {\n    category: \"future\",\n    code: " + std::to_string(code.value()) +
                ",\n    message: \"" + code.message() + "\",\n}");
}

}  // namespace
