# The installer: its DOS-services layer in-process, and the built program
# through real dialogues over pipes and pseudo-terminals.

# A disk held in memory, the medium of the in-process tests.
add_library(install_memory_disk STATIC install_memory_disk.cpp)
target_include_directories(install_memory_disk PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(install_memory_disk PUBLIC install_core)

add_executable(install_layer_test install_layer_test.cpp)
target_link_libraries(install_layer_test PRIVATE install_core test_support GTest::gtest_main)
gtest_discover_tests(install_layer_test PROPERTIES LABELS unit)

add_library(install_session STATIC install_session.cpp)
target_include_directories(install_session PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(install_session PUBLIC test_support util)
target_compile_definitions(install_session PRIVATE INSTALL_PROGRAM="$<TARGET_FILE:installer>")
add_dependencies(install_session installer)

foreach(suite install_program_test install_copy_test install_safety_test install_conditions_test
              install_unattended_program_test)
  add_executable(${suite} ${suite}.cpp)
  target_link_libraries(${suite} PRIVATE install_session GTest::gtest_main)
  gtest_discover_tests(${suite} PROPERTIES LABELS e2e)
endforeach()
target_compile_definitions(install_program_test PRIVATE
  SAMPLE_DISTRIBUTION="${PROJECT_SOURCE_DIR}/examples/distribution")

# Whole dialogues in-process, against a scripted console and disks held in
# memory.
foreach(suite install_dialogue_test install_inprocess_test install_unattended_test)
  add_executable(${suite} ${suite}.cpp)
  target_link_libraries(${suite} PRIVATE install_memory_disk GTest::gtest_main)
  gtest_discover_tests(${suite} PROPERTIES LABELS unit)
endforeach()
