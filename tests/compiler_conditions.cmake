# The compiler under hostile conditions: full folders, memory limits, links,
# unwritable folders, killed runs, signals, a clock that stands still.
add_library(frozen_clock MODULE support/frozen_clock.cpp)
# Loaded ahead of everything, it cannot need a sanitizer's library.
target_compile_options(frozen_clock PRIVATE -fno-sanitize=all)
target_link_options(frozen_clock PRIVATE -fno-sanitize=all)
add_executable(compiler_conditions_test compiler_conditions_test.cpp compiler_front_support.cpp)
target_link_libraries(compiler_conditions_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_conditions_test PRIVATE STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>"
  FROZEN_CLOCK_PATH="$<TARGET_FILE:frozen_clock>")
add_dependencies(compiler_conditions_test stubwright frozen_clock)
gtest_discover_tests(compiler_conditions_test PROPERTIES LABELS e2e)
