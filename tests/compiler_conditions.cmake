# The compiler under hostile conditions: full folders, memory limits, links,
# unwritable folders, killed runs, signals.
add_executable(compiler_conditions_test compiler_conditions_test.cpp compiler_front_support.cpp)
target_link_libraries(compiler_conditions_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_conditions_test PRIVATE STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>")
add_dependencies(compiler_conditions_test stubwright)
gtest_discover_tests(compiler_conditions_test PROPERTIES LABELS e2e)
