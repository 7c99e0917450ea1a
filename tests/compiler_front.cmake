# The compiler's driver and front end, tested through the real program and
# the real cpp.
add_executable(compiler_front_test
  compiler_front_support.cpp
  compiler_front_command_line_test.cpp
  compiler_front_files_test.cpp
  compiler_front_report_test.cpp
  compiler_front_scan_test.cpp
  compiler_front_parse_test.cpp
  compiler_front_language_test.cpp
  compiler_front_builds_test.cpp
  compiler_front_passes_test.cpp
  compiler_front_stream_test.cpp
  compiler_front_options_test.cpp
)
target_link_libraries(compiler_front_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_front_test PRIVATE STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>"
  STUBWRIGHT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
add_dependencies(compiler_front_test stubwright)
gtest_discover_tests(compiler_front_test PROPERTIES LABELS e2e)

# The front end inside the test process, as a fuzz harness drives it.
add_executable(compiler_front_inprocess_test compiler_front_inprocess_test.cpp)
target_link_libraries(compiler_front_inprocess_test PRIVATE stubwright_core test_support GTest::gtest_main)
gtest_discover_tests(compiler_front_inprocess_test PROPERTIES LABELS unit)

# The preprocessing module driven directly.
add_executable(compiler_cpp_test compiler_cpp_test.cpp)
target_link_libraries(compiler_cpp_test PRIVATE stubwright_core test_support GTest::gtest_main)
gtest_discover_tests(compiler_cpp_test PROPERTIES LABELS unit)
