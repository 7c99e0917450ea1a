# The compiler's back half: emission helpers and generators on hand-built
# records, the generated code compiled and run against the RPC runtime.
add_executable(compiler_back_test
  compiler_back_helpers_test.cpp
  compiler_back_generators_test.cpp
  compiler_back_standin.cpp
)
target_link_libraries(compiler_back_test PRIVATE stubwright_core test_support GTest::gtest_main)
gtest_discover_tests(compiler_back_test)
