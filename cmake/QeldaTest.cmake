# qelda_add_test(NAME name SOURCES ... LIBS ... [GUI] [PREFIX prefix.])
# One GoogleTest executable run by ctest; GUI tests use the offscreen platform.
include(GoogleTest)
function(qelda_add_test)
  cmake_parse_arguments(T "GUI" "NAME;PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qelda_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QELDA_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QELDA_BIN_DIR="${QELDA_BIN}")
  set(env "QT_QPA_PLATFORM=offscreen")
  gtest_discover_tests(${T_NAME} TEST_PREFIX "${T_PREFIX}"
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${env}" TIMEOUT 300)
endfunction()
