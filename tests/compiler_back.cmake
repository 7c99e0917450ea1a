# The compiler's back half: emission helpers and generators on hand-built
# records, golden files through the real program, and the generated code
# compiled and run against the RPC runtime.
add_executable(compiler_back_test
  compiler_back_helpers_test.cpp
  compiler_back_generators_test.cpp
)
target_link_libraries(compiler_back_test PRIVATE stubwright_core test_support GTest::gtest_main)
gtest_discover_tests(compiler_back_test PROPERTIES LABELS unit)

add_executable(compiler_back_golden_test compiler_back_golden_test.cpp)
target_link_libraries(compiler_back_golden_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_back_golden_test PRIVATE
  STUBWRIGHT_TEST_COMPILER="$<TARGET_FILE:stubwright>"
  STUBWRIGHT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/back")
add_dependencies(compiler_back_golden_test stubwright)
gtest_discover_tests(compiler_back_golden_test PROPERTIES LABELS e2e)

# Generated C keeps historical forms: unprototyped declarations (not C23)
# and XDR routines passed where the runtime wants its variadic xdrproc_t.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TIRPC REQUIRED libtirpc)
set(generated_c_flags -std=gnu17 -Wno-error=incompatible-pointer-types)
list(JOIN generated_c_flags " " generated_c_flags_text)
# The modern dialect needs no flag at all: any standard, every warning an
# error. (_DEFAULT_SOURCE is for the test clients' usleep.)
set(modern_c_flags -std=c17 -D_DEFAULT_SOURCE -Wall -Wextra -Wpedantic -Wstrict-prototypes -Werror)
list(JOIN modern_c_flags " " modern_c_flags_text)
list(JOIN TIRPC_CFLAGS " " tirpc_cflags_text)
list(JOIN TIRPC_LDFLAGS " " tirpc_libs_text)

add_executable(compiler_back_runtime_test
  compiler_back_runtime_test.cpp
  compiler_back_runtime.cpp
  compiler_wire_service_test.cpp
)
target_link_libraries(compiler_back_runtime_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_back_runtime_test PRIVATE
  STUBWRIGHT_TEST_COMPILER="$<TARGET_FILE:stubwright>"
  STUBWRIGHT_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data/back"
  STUBWRIGHT_TEST_C_COMPILER="${CMAKE_C_COMPILER}"
  STUBWRIGHT_TEST_C_FLAGS="${generated_c_flags_text}"
  STUBWRIGHT_TEST_MODERN_C_FLAGS="${modern_c_flags_text}"
  STUBWRIGHT_TEST_TIRPC_CFLAGS="${tirpc_cflags_text}"
  STUBWRIGHT_TEST_TIRPC_LIBS="${tirpc_libs_text}"
)
add_dependencies(compiler_back_runtime_test stubwright)

# The modern dialect is compiled under every C standard with both the
# system's GCC and clang 19, and its header from C++17.
find_program(STUBWRIGHT_TEST_GCC NAMES gcc REQUIRED)
if(STUBWRIGHT_TEST_CLANG)
  target_compile_definitions(compiler_back_runtime_test PRIVATE STUBWRIGHT_TEST_CLANG="${STUBWRIGHT_TEST_CLANG}")
endif()
find_program(STUBWRIGHT_TEST_GXX NAMES g++ REQUIRED)
# Generated servers are run under valgrind to show what they leave unfreed.
find_program(STUBWRIGHT_TEST_VALGRIND NAMES valgrind REQUIRED)
# GCC before 14 names C23 c2x.
execute_process(COMMAND ${STUBWRIGHT_TEST_GCC} -std=c23 -E -x c /dev/null
                RESULT_VARIABLE gcc_lacks_c23 OUTPUT_QUIET ERROR_QUIET)
if(gcc_lacks_c23)
  set(gcc_c23 c2x)
else()
  set(gcc_c23 c23)
endif()
target_compile_definitions(compiler_back_runtime_test PRIVATE
  STUBWRIGHT_TEST_GCC="${STUBWRIGHT_TEST_GCC}"
  STUBWRIGHT_TEST_GCC_C23="${gcc_c23}"
  STUBWRIGHT_TEST_GXX="${STUBWRIGHT_TEST_GXX}"
  STUBWRIGHT_TEST_VALGRIND="${STUBWRIGHT_TEST_VALGRIND}")

# One port mapper for every test that runs a generated server: started
# when none answers, stopped again afterwards.
set(portmapper_state ${CMAKE_CURRENT_BINARY_DIR}/portmapper.state)
add_test(NAME compiler_back.portmapper_start
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/data/back/portmapper start ${portmapper_state})
add_test(NAME compiler_back.portmapper_stop
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/data/back/portmapper stop ${portmapper_state})
set_tests_properties(compiler_back.portmapper_start PROPERTIES FIXTURES_SETUP rpc_portmapper LABELS slow)
set_tests_properties(compiler_back.portmapper_stop PROPERTIES FIXTURES_CLEANUP rpc_portmapper LABELS slow)
gtest_discover_tests(compiler_back_runtime_test PROPERTIES FIXTURES_REQUIRED rpc_portmapper LABELS slow)

# The example service, built by its own CMake file, run the same way.
if(TARGET keyvalue_server)
  add_dependencies(compiler_back_runtime_test keyvalue_server keyvalue_client)
  target_compile_definitions(compiler_back_runtime_test PRIVATE
    STUBWRIGHT_TEST_EXAMPLE_DIR="${CMAKE_BINARY_DIR}/examples")
endif()

# Random definitions of every construct through both dialects, the modern
# C compiled with GCC and, where found, clang 19 under every standard.
add_executable(compiler_random_test compiler_random_build_test.cpp random_definitions.cpp)
target_link_libraries(compiler_random_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_random_test PRIVATE
  STUBWRIGHT_TEST_COMPILER="$<TARGET_FILE:stubwright>"
  STUBWRIGHT_TEST_TIRPC_CFLAGS="${tirpc_cflags_text}"
  STUBWRIGHT_TEST_GCC="${STUBWRIGHT_TEST_GCC}"
  STUBWRIGHT_TEST_GCC_C23="${gcc_c23}"
  STUBWRIGHT_TEST_GXX="${STUBWRIGHT_TEST_GXX}")
find_program(STUBWRIGHT_TEST_CLANGXX NAMES clang++-19)
if(STUBWRIGHT_TEST_CLANG AND STUBWRIGHT_TEST_CLANGXX)
  target_compile_definitions(compiler_random_test PRIVATE
    STUBWRIGHT_TEST_CLANG="${STUBWRIGHT_TEST_CLANG}"
    STUBWRIGHT_TEST_CLANGXX="${STUBWRIGHT_TEST_CLANGXX}")
endif()
add_dependencies(compiler_random_test stubwright)
gtest_discover_tests(compiler_random_test PROPERTIES LABELS slow)

# The bytes of every type form, as the generated routines of each dialect
# write and read them.
add_executable(compiler_wire_test compiler_wire_test.cpp)
target_link_libraries(compiler_wire_test PRIVATE test_support GTest::gtest_main)
target_compile_definitions(compiler_wire_test PRIVATE
  STUBWRIGHT_TEST_COMPILER="$<TARGET_FILE:stubwright>"
  STUBWRIGHT_TEST_GCC="${STUBWRIGHT_TEST_GCC}"
  STUBWRIGHT_TEST_TIRPC_CFLAGS="${tirpc_cflags_text}"
  STUBWRIGHT_TEST_TIRPC_LIBS="${tirpc_libs_text}")
add_dependencies(compiler_wire_test stubwright)
gtest_discover_tests(compiler_wire_test PROPERTIES LABELS e2e)
