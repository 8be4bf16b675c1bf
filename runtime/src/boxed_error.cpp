#include "runtime/src/boxed_error.hpp"

#include "quillfen/debugrender/os_error.hpp"

namespace quillfend::runtime {

quillfen::debugrender::Node BoxedError::render_error_code(const std::error_code& code) {
  return quillfen::debugrender::os_error(code);
}

}  // namespace quillfend::runtime
