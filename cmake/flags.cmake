add_compile_options(-Wall -Wextra -Wpedantic -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # g++ 12 at -O3 reports values inside std::variant members of coroutine frames as maybe
  # uninitialized where every path initialises them, and std::string concatenations as
  # overlapping copies (its bug 105651); the sanitizer build checks the real thing.
  add_compile_options(-Wno-maybe-uninitialized -Wno-restrict)
  # It also mistakes Asio's recycling coroutine-frame allocator for a mismatched new/delete in
  # every translation unit that writes an asio::awaitable coroutine.
  add_compile_options(-Wno-mismatched-new-delete)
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
