add_compile_options(-Wall -Wextra -Wpedantic)
# Off only in the release preset: a newer compiler's new warning must not stop an operator's build.
if(QUILLFEND_WERROR)
  add_compile_options(-Werror)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O3 reports values inside std::variant members of coroutine frames as maybe
  # uninitialized where every path initialises them, and std::string concatenations as
  # overlapping copies (its bug 105651); the sanitizer build checks the real thing.
  add_compile_options(-Wno-maybe-uninitialized -Wno-restrict)
  # It also mistakes Asio's recycling coroutine-frame allocator for a mismatched new/delete in
  # every translation unit that writes an asio::awaitable coroutine.
  add_compile_options(-Wno-mismatched-new-delete)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang in C++23 mode sees libstdc++ 12's std::stable_sort call its own get_temporary_buffer,
  # deprecated since C++17, and blames the caller; the g++ builds still report deprecations.
  add_compile_options(-Wno-deprecated-declarations)
endif()

if(QUILLFEND_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

option(QUILLFEND_TSAN "Build with ThreadSanitizer" OFF)
if(QUILLFEND_TSAN)
  if(QUILLFEND_SANITIZE)
    message(FATAL_ERROR "ThreadSanitizer cannot share a build with AddressSanitizer")
  endif()
  # g++ 12 warns (-Wtsan) wherever Asio uses atomic_thread_fence, which the sanitizer does not
  # model; the warning stays visible, and tests/tsan.supp names the reports it leads to.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  add_link_options(-fsanitize=thread)
endif()

if(QUILLFEND_FUZZ)
  # Every library object carries coverage so that the fuzzer can steer; only the fuzz
  # executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
