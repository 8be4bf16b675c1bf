/*
 * Renders a boxed std::error_code in the library's operating-system error form.
 */
#include "runtime/src/boxed_error.hpp"

#include "quillkit/debugrender/os_error.hpp"

namespace quillfend::runtime {

quillkit::debugrender::Node BoxedError::render_error_code(const std::error_code& code) {
  return quillkit::debugrender::os_error(code);
}

}  // namespace quillfend::runtime
