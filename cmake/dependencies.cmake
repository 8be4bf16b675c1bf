# System packages only (scripts/setup installs them); nothing is downloaded at configure time.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL 3 REQUIRED)

pkg_check_modules(SECP256K1 REQUIRED IMPORTED_TARGET libsecp256k1)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)

find_package(Boost 1.81 REQUIRED)
# Every file that uses Asio or Beast links this instead of Boost::headers: their compiled parts,
# built once. The definitions hold for the whole build, so that no file sees the inline form.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
add_library(quillkit_boost STATIC ${CMAKE_CURRENT_LIST_DIR}/boost_compiled.cpp)
target_link_libraries(quillkit_boost PUBLIC Boost::headers OpenSSL::SSL OpenSSL::Crypto
                                            Threads::Threads)
find_package(fmt REQUIRED)

if(NOT QUILLFEND_FUZZ)
  find_package(CURL REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(tomlplusplus REQUIRED)
  find_package(yaml-cpp REQUIRED)
  if(QUILLFEND_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(QUILLFEND_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()
