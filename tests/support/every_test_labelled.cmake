# Fails when a test of the build tree carries none of the labels that
# choose a loop (unit, e2e, slow), so that the three loops together always
# run the whole suite.
#   cmake -DCTEST=<ctest> -DBUILD_DIR=<build tree> -P every_test_labelled.cmake
execute_process(COMMAND ${CTEST} -N -LE "^(unit|e2e|slow)$" WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "ctest -N failed with status ${status}:\n${listing}")
endif()
if(NOT listing MATCHES "Total Tests: 0\n")
  message(FATAL_ERROR "tests without the label unit, e2e or slow:\n${listing}")
endif()
