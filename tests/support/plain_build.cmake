# A plain configure and build of the project on a machine without the test
# tools: it must build both programs, leave the tests out and say so once,
# and stop instead when every test is required.
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch> -P plain_build.cmake

# Runs CMake with the given arguments; sets <prefix>_status and <prefix>_output.
function(run_cmake prefix)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  set(${prefix}_status ${status} PARENT_SCOPE)
  set(${prefix}_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_once text output)
  string(REGEX MATCHALL "Left out of this build" found "${output}")
  list(LENGTH found count)
  string(FIND "${output}" "${text}" at)
  if(NOT count EQUAL 1 OR at EQUAL -1)
    message(FATAL_ERROR "expected one message leaving out ${text}, got:\n${output}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# Without GoogleTest: both programs build, and the message names the tests.
run_cmake(plain -S ${SOURCE_DIR} -B ${WORK_DIR}/plain -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
if(NOT plain_status EQUAL 0)
  message(FATAL_ERROR "the plain configure failed:\n${plain_output}")
endif()
expect_once("the tests (GoogleTest" "${plain_output}")
run_cmake(build --build ${WORK_DIR}/plain --parallel 4)
if(NOT build_status EQUAL 0)
  message(FATAL_ERROR "the plain build failed:\n${build_output}")
endif()
foreach(program compiler/stubwright install/install)
  if(NOT EXISTS ${WORK_DIR}/plain/${program})
    message(FATAL_ERROR "the plain build made no ${program}")
  endif()
endforeach()
execute_process(COMMAND ${WORK_DIR}/plain/compiler/stubwright --version
                OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^stubwright ")
  message(FATAL_ERROR "the plainly built stubwright answers --version with ${status}: ${version}")
endif()

# With GoogleTest but without clang 19: the tests are configured, their
# clang 19 cases left out.
run_cmake(no_clang -S ${SOURCE_DIR} -B ${WORK_DIR}/no_clang -DSTUBWRIGHT_TEST_CLANG=OFF)
if(NOT no_clang_status EQUAL 0)
  message(FATAL_ERROR "the configure without clang 19 failed:\n${no_clang_output}")
endif()
expect_once("clang 19 cases (clang-19 not found" "${no_clang_output}")
if(no_clang_output MATCHES "the tests \\(GoogleTest")
  message(FATAL_ERROR "GoogleTest is here, yet the tests were left out:\n${no_clang_output}")
endif()

# When every test is required, a missing tool stops the configure.
run_cmake(required -S ${SOURCE_DIR} -B ${WORK_DIR}/required -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
          -DQUILLNET_REQUIRE_TESTS=ON)
if(required_status EQUAL 0 OR NOT required_output MATCHES "GoogleTest")
  message(FATAL_ERROR "a required test left out did not stop the configure:\n${required_output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
