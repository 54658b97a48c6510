# tarnel_add_test(NAME name SOURCES ... LIBS ... [PROPERTIES name value ...])
# One GoogleTest executable, its cases registered with CTest one by one, each
# with the given CTest properties.
function(tarnel_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TARNEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNEL_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${T_PROPERTIES})
endfunction()
