# stubwright-migrate: its renaming and diff in-process, and the program on
# real files, with the migrated server built against the modern header.
add_executable(migrate_unit_test migrate_unit_test.cpp)
target_link_libraries(migrate_unit_test PRIVATE migrate_core test_support GTest::gtest_main)
gtest_discover_tests(migrate_unit_test PROPERTIES LABELS unit)

find_package(PkgConfig REQUIRED)
pkg_check_modules(MIGRATE_TIRPC REQUIRED libtirpc)
list(JOIN MIGRATE_TIRPC_CFLAGS " " migrate_tirpc_cflags)
add_executable(migrate_test migrate_test.cpp)
target_link_libraries(migrate_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(migrate_test PRIVATE
  MIGRATE_PATH="$<TARGET_FILE:stubwright-migrate>"
  STUBWRIGHT_PATH="$<TARGET_FILE:stubwright>"
  MIGRATE_C_COMPILER="${CMAKE_C_COMPILER}"
  MIGRATE_TIRPC_CFLAGS="${migrate_tirpc_cflags}"
  MIGRATE_RUNTIME_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/back/runtime")
add_dependencies(migrate_test stubwright-migrate stubwright)
gtest_discover_tests(migrate_test PROPERTIES LABELS e2e)
