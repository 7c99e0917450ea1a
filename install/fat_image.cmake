# The FAT12/FAT16 disk image reader, a library of its own so that the
# installer's DOS-services layer and the tests can both use it.
include_guard(GLOBAL)
add_library(fat_image STATIC ${CMAKE_CURRENT_LIST_DIR}/fat_image.cpp)
target_include_directories(fat_image PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_features(fat_image PUBLIC cxx_std_20)
