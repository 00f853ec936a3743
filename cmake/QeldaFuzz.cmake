# qelda_add_fuzz_target(NAME SOURCES src... LIBRARIES lib... INPUTS dir...)
# - NAME_replay, on every build with any compiler: the target's sources under the address and
#   undefined-behaviour sanitizers with a plain main (tests/support/fuzzreplay.cpp) that feeds it
#   every file of the INPUTS folders (regressions and seed corpus), run by ctest as NAME_replay;
# - NAME in build/fuzz/, a libFuzzer target with the same sanitizers, made only when the compiler
#   is a clang with libFuzzer; other compilers skip it.
# SOURCES hold the code under test too, so that it is instrumented; LIBRARIES give the rest.
# The project's own files are found from this file's folder, so that the project still
# configures when it, or a folder of it, is added to another CMake project.
function(qelda_add_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES;INPUTS" ${ARGN})
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH root)
  set(sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

  add_executable(${name}_replay ${FUZZ_SOURCES} ${root}/tests/support/fuzzreplay.cpp)
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  target_include_directories(${name}_replay PRIVATE ${root})
  target_compile_options(${name}_replay PRIVATE ${sanitize})
  target_link_options(${name}_replay PRIVATE -fsanitize=address,undefined)
  target_link_libraries(${name}_replay PRIVATE ${FUZZ_LIBRARIES})
  add_test(NAME ${name}_replay COMMAND ${name}_replay ${FUZZ_INPUTS})
  set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1")

  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
  check_cxx_source_compiles([[
    #include <cstddef>
    #include <cstdint>
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
  ]] QELDA_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT QELDA_HAVE_LIBFUZZER)
    return()
  endif()
  add_executable(${name} ${FUZZ_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${root})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -fsanitize-coverage-ignorelist=${root}/cmake/fuzz-harness.ignorelist)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
endfunction()
