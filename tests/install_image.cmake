# The disk image reader of the installer, tested on images made by mkfs.fat
# and mtools.
include(${PROJECT_SOURCE_DIR}/install/fat_image.cmake)

add_library(install_image_support STATIC install_image_support.cpp)
target_include_directories(install_image_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(install_image_support PUBLIC test_support)

add_executable(install_image_reader_test install_image_reader.cpp)
target_link_libraries(install_image_reader_test PRIVATE fat_image install_image_support GTest::gtest_main)
gtest_discover_tests(install_image_reader_test PROPERTIES TIMEOUT 60 LABELS unit)

# Complete installs from disk images, driven through the installer's sessions.
add_executable(install_image_install_test install_image_install.cpp)
target_link_libraries(install_image_install_test PRIVATE fat_image install_image_support install_session
                      GTest::gtest_main)
target_compile_definitions(install_image_install_test PRIVATE
  SAMPLE_DISTRIBUTION="${PROJECT_SOURCE_DIR}/examples/distribution")
gtest_discover_tests(install_image_install_test PROPERTIES TIMEOUT 60 LABELS e2e)

# The DOS-services layer with an image behind a drive, in-process.
add_executable(install_image_layer_test install_image_layer.cpp)
target_link_libraries(install_image_layer_test PRIVATE install_memory_disk fat_image install_image_support GTest::gtest_main)
gtest_discover_tests(install_image_layer_test PROPERTIES TIMEOUT 60 LABELS unit)
