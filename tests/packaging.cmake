# The installed package used from a separate project, and the manual pages.
add_executable(packaging_install_test packaging_install_test.cpp)
target_link_libraries(packaging_install_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(packaging_install_test PRIVATE
  PACKAGING_PROJECT_BUILD_DIR="${PROJECT_BINARY_DIR}"
  PACKAGING_CONSUMER_DIR="${CMAKE_CURRENT_SOURCE_DIR}/packaging/consumer"
  PACKAGING_CMAKE_COMMAND="${CMAKE_COMMAND}"
  $<$<BOOL:${QUILLNET_INSTALLER_TARGET}>:PACKAGING_HAVE_INSTALLER>
  $<$<BOOL:${STUBWRIGHT_TEST_CLANG}>:PACKAGING_HAVE_CLANG>)
# The package installs the programs, so they must be built before the test.
add_dependencies(packaging_install_test stubwright stubwright-migrate ${QUILLNET_INSTALLER_TARGET})
gtest_discover_tests(packaging_install_test PROPERTIES TIMEOUT 180 LABELS slow)

add_executable(packaging_man_test packaging_man_test.cpp)
target_link_libraries(packaging_man_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(packaging_man_test PRIVATE PACKAGING_MAN_DIR="${PROJECT_SOURCE_DIR}/man")
gtest_discover_tests(packaging_man_test PROPERTIES LABELS unit)
