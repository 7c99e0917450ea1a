# The compiler under hostile conditions: full folders, memory limits, links,
# unwritable folders, killed runs, signals, a clock that stands still, file
# systems without nameless files.
add_library(frozen_clock MODULE support/frozen_clock.cpp)
add_library(no_nameless_files MODULE support/no_nameless_files.cpp)
# Loaded ahead of everything, they cannot need a sanitizer's library.
foreach(preloaded frozen_clock no_nameless_files)
  target_compile_options(${preloaded} PRIVATE -fno-sanitize=all)
  target_link_options(${preloaded} PRIVATE -fno-sanitize=all)
endforeach()
add_executable(compiler_conditions_test compiler_conditions_test.cpp compiler_front_support.cpp)
target_link_libraries(compiler_conditions_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_conditions_test PRIVATE STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>"
  FROZEN_CLOCK_PATH="$<TARGET_FILE:frozen_clock>" NO_NAMELESS_FILES_PATH="$<TARGET_FILE:no_nameless_files>")
add_dependencies(compiler_conditions_test stubwright frozen_clock no_nameless_files)
gtest_discover_tests(compiler_conditions_test PROPERTIES LABELS e2e)
