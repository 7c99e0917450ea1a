# Checks the shared test helpers themselves.
add_executable(support_test support/support_test.cpp)
target_link_libraries(support_test PRIVATE test_support GTest::gtest_main)
gtest_discover_tests(support_test PROPERTIES LABELS unit)
