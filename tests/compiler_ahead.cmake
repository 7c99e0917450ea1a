# The all-files mode with cpp for the later passes started ahead of them:
# what each pass sees and reports must be what a run at its start gives.
add_executable(compiler_ahead_test compiler_front_support.cpp compiler_ahead_test.cpp)
target_link_libraries(compiler_ahead_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_ahead_test PRIVATE STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>")
add_dependencies(compiler_ahead_test stubwright)
gtest_discover_tests(compiler_ahead_test PROPERTIES LABELS e2e)
