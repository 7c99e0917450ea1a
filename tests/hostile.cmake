# Hostile input for both programs: huge names and lines, binary data, NUL
# bytes, endless comments, cyclic and deep typedefs, broken data files and
# long paths. Each case must end with a clear message and the right status.
add_executable(hostile_compiler_test hostile_compiler_test.cpp)
target_link_libraries(hostile_compiler_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(hostile_compiler_test PRIVATE
  STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>")
add_dependencies(hostile_compiler_test stubwright)
gtest_discover_tests(hostile_compiler_test PROPERTIES TIMEOUT 120 LABELS slow)

add_executable(hostile_install_test hostile_install_test.cpp)
target_link_libraries(hostile_install_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(hostile_install_test PRIVATE INSTALL_PATH="$<TARGET_FILE:installer>")
add_dependencies(hostile_install_test installer)
gtest_discover_tests(hostile_install_test PROPERTIES TIMEOUT 120 LABELS e2e)
