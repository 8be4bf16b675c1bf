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
endif()

if(QUILLFEND_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(QUILLFEND_FUZZ)
  # Every library object carries coverage so that the fuzzer can steer; only the fuzz
  # executables link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
