# stubwright_generate: run the RPC protocol compiler at build time.
#
#   stubwright_generate(TARGET <target> FILES <file.x>...
#                       [CLIENT] [SERVER]
#                       [SERVER_TRANSPORTS udp|tcp...] [SERVER_MAIN ON|OFF]
#                       [DIALECT kit|modern]
#                       [INCLUDE_DIRECTORIES <dir>...] [DEFINITIONS <name[=value]>...]
#                       [OUTPUT_DIR <dir>]
#                       [GENERATED_FILES <variable>])
#
# For every definition file the header <name>.h and the XDR routines
# <name>_xdr.c are generated; CLIENT adds the client stubs <name>_clnt.c and
# SERVER the server skeleton <name>_svc.c. The server skeleton has a main
# that registers every program version on SERVER_TRANSPORTS (default: udp
# tcp, in that order); with SERVER_MAIN OFF it holds only the dispatch
# routines, for a program that writes its own main. Giving SERVER_TRANSPORTS
# or SERVER_MAIN implies SERVER.
#
# DIALECT modern makes stubwright write prototyped C (--modern) that builds
# under any C standard, with or without extensions, and without warnings;
# the default, the kit's classic C, makes the target C17 with GNU
# extensions (or keeps an older standard, with GNU extensions), the newest
# dialect in which its declarations keep their meaning and its bzero is
# declared. INCLUDE_DIRECTORIES and DEFINITIONS reach the preprocessor as
# -I and -D, in the order given.
#
# The files go to OUTPUT_DIR (default: stubwright/<target> below the current
# binary directory), which is added to the target's include directories as
# a system directory, so that the generated header draws no warnings in the
# target's own files; the generated sources are added to the target, which
# is linked against the RPC runtime (found through pkg-config).
# GENERATED_FILES names a variable that receives the generated files' paths.
#
# Each output is made by its own build rule, which runs again only when the
# definition file, a file it includes (tracked through the preprocessor's
# dependency output) or the compiler itself has changed. With Ninja the
# rule runs stubwright --keep-unchanged: an output that comes out as it was
# keeps its time, and what includes it is not rebuilt.

include_guard(GLOBAL)

set(_stubwright_module_dir "${CMAKE_CURRENT_LIST_DIR}")

# The preprocessor that stubwright starts by the name "cpp"; the dependency
# scan runs the same one.
find_program(STUBWRIGHT_CPP NAMES cpp DOC "C preprocessor used by stubwright")

# Each kind of generated file: its name suffix and the define that its
# preprocessor run gets (which decides what an "#ifdef RPC_HDR" and the like
# select, and so which files are included).
set(_stubwright_header_suffix ".h")
set(_stubwright_header_define "-DRPC_HDR")
set(_stubwright_xdr_suffix "_xdr.c")
set(_stubwright_xdr_define "-DRPC_XDR")
set(_stubwright_client_suffix "_clnt.c")
set(_stubwright_client_define "-DRPC_CLNT")
set(_stubwright_server_suffix "_svc.c")
set(_stubwright_server_define "-DRPC_SVC")

# Within the project that builds stubwright the function uses the program
# being built; an installed package defines Stubwright::stubwright itself.
function(_stubwright_executable)
  if(NOT TARGET Stubwright::stubwright)
    if(NOT TARGET stubwright)
      message(FATAL_ERROR "stubwright_generate: no stubwright program; use find_package(Stubwright)")
    endif()
    add_executable(Stubwright::stubwright ALIAS stubwright)
  endif()
endfunction()

# The RPC runtime as an imported target, found once per project.
function(_stubwright_runtime)
  if(TARGET PkgConfig::StubwrightRuntime)
    return()
  endif()
  find_package(PkgConfig REQUIRED QUIET)
  pkg_check_modules(StubwrightRuntime REQUIRED QUIET IMPORTED_TARGET GLOBAL libtirpc)
endfunction()

# The generated client and server include <rpc/pmap_cln.h>; a runtime that
# names that header rpc/pmap_clnt.h gets a one-line stand-in, kept in a
# directory of its own so that it never hides another header. Sets
# <result> to that directory, or to nothing when the runtime has the header.
function(_stubwright_compat_include_dir result)
  find_file(STUBWRIGHT_RUNTIME_PMAP_CLN rpc/pmap_cln.h
            PATHS ${StubwrightRuntime_INCLUDE_DIRS} ${CMAKE_C_IMPLICIT_INCLUDE_DIRECTORIES}
            NO_DEFAULT_PATH)
  mark_as_advanced(STUBWRIGHT_RUNTIME_PMAP_CLN)
  if(STUBWRIGHT_RUNTIME_PMAP_CLN)
    set(${result} "" PARENT_SCOPE)
    return()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/stubwright-compat")
  configure_file("${_stubwright_module_dir}/pmap_cln.h" "${dir}/rpc/pmap_cln.h" COPYONLY)
  set(${result} "${dir}" PARENT_SCOPE)
endfunction()

# The output name the compiler derives from an input name: the name up to
# its last "." with the suffix appended.
function(_stubwright_output_name name suffix result)
  string(FIND "${name}" "." dot REVERSE)
  if(dot GREATER_EQUAL 0)
    string(SUBSTRING "${name}" 0 ${dot} name)
  endif()
  set(${result} "${name}${suffix}" PARENT_SCOPE)
endfunction()

# Writes a file only when its content changes, so that its time stays and
# what depends on it is not rebuilt on every configure run. (file(CONFIGURE)
# would also substitute variable references in a path.)
function(_stubwright_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# The files a preprocessor run on stand_in reads, as it lists them in a
# make rule (blanks in names escaped). A run that fails (an include of a
# file that does not exist yet) lists nothing: the build then reports the
# failure, and runs again until it succeeds, since its output is missing.
function(_stubwright_included_files stand_in define cpp_args result)
  execute_process(
    COMMAND "${STUBWRIGHT_CPP}" -M -MT x -traditional-cpp -undef -ffreestanding ${define} ${cpp_args} "${stand_in}"
    OUTPUT_VARIABLE rule ERROR_QUIET RESULT_VARIABLE failed)
  set(files "")
  string(ASCII 1 blank)
  if(NOT failed)
    string(REPLACE "\\\n" " " rule "${rule}")
    string(REGEX REPLACE "^x:" "" rule "${rule}")
    string(REPLACE "\\ " "${blank}" rule "${rule}")
    string(REGEX REPLACE "[ \t\n]+" ";" rule "${rule}")
    foreach(file IN LISTS rule)
      if(NOT file STREQUAL "")
        string(REPLACE "${blank}" " " file "${file}")
        list(APPEND files "${file}")
      endif()
    endforeach()
  endif()
  set(${result} "${files}" PARENT_SCOPE)
endfunction()

# Adds the build rule for one output of one definition file.
#
# The compiler writes its intermediate file next to its input and derives the
# header name that the C files include from the input's name, so each rule
# runs in a work directory of its own, on a stand-in with the definition
# file's name that only includes the real file: the intermediate file stays
# in the build tree, parallel rules never share it, the C files include
# "<name>.h", and the preprocessor still reads the real file, so that
# included files are found beside it and error reports name it and its line.
function(_stubwright_add_rule source kind mode_args cpp_args output_dir result)
  get_filename_component(name "${source}" NAME)
  _stubwright_output_name("${name}" "${_stubwright_${kind}_suffix}" output_name)
  set(output "${output_dir}/${output_name}")
  set(work_dir "${output_dir}/.stubwright/${output_name}")
  set(stand_in "${work_dir}/${name}")
  set(depfile "${work_dir}/${output_name}.d")

  get_property(owner GLOBAL PROPERTY "_stubwright_rule:${output}")
  if(owner)
    message(FATAL_ERROR "stubwright_generate: ${output} is already generated from ${owner}; "
                        "a definition file goes into one call per target, and each target needs "
                        "its own OUTPUT_DIR")
  endif()
  set_property(GLOBAL PROPERTY "_stubwright_rule:${output}" "${source}")

  _stubwright_write_if_changed("${stand_in}" "#include \"${source}\"\n")

  file(RELATIVE_PATH shown_output "${CMAKE_BINARY_DIR}" "${output}")
  set(define ${_stubwright_${kind}_define})
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    # The Makefile generators never drop a file from what a depfile once
    # listed: after an include and its file are removed, every later build
    # would run the rule again. So the included files are found when the
    # project is configured, and any of them changing configures it anew.
    _stubwright_included_files("${stand_in}" "${define}" "${cpp_args}" included)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${included})
    add_custom_command(
      OUTPUT "${output}"
      COMMAND Stubwright::stubwright ${mode_args} ${cpp_args} -o "${output}" "${name}"
      WORKING_DIRECTORY "${work_dir}"
      MAIN_DEPENDENCY "${source}"
      DEPENDS "${stand_in}" Stubwright::stubwright ${included}
      COMMENT "stubwright: generating ${shown_output}"
      VERBATIM)
  else()
    # -MP names every included file as a target with nothing to do, so that
    # a file no longer included, and since removed, breaks no build. Ninja
    # looks at an output's time again after its rule (CMake gives custom
    # commands restat = 1), so an output --keep-unchanged leaves as it was
    # rebuilds nothing that includes it.
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${STUBWRIGHT_CPP}" -M -MP -MT "${output}" -MF "${depfile}"
              -traditional-cpp -undef -ffreestanding ${define} ${cpp_args} "${stand_in}"
      COMMAND Stubwright::stubwright ${mode_args} ${cpp_args} --keep-unchanged -o "${output}" "${name}"
      WORKING_DIRECTORY "${work_dir}"
      MAIN_DEPENDENCY "${source}"
      DEPENDS "${stand_in}" Stubwright::stubwright
      DEPFILE "${depfile}"
      COMMENT "stubwright: generating ${shown_output}"
      VERBATIM)
  endif()
  set(${result} "${output}" PARENT_SCOPE)
endfunction()

# The C dialect a target needs for the kit's generated code: its header
# declares functions in the unprototyped form "()", which C23 reads as
# "(void)", and its files call bzero, which only the GNU dialects declare
# without an include. Code generated with DIALECT modern needs neither.
function(_stubwright_c_dialect target)
  get_target_property(standard ${target} C_STANDARD)
  if(NOT standard)
    set_target_properties(${target} PROPERTIES C_STANDARD 17)
  elseif(standard GREATER 17 AND NOT standard EQUAL 90 AND NOT standard EQUAL 99)
    message(FATAL_ERROR "stubwright_generate: target ${target} has C_STANDARD ${standard}; "
                        "code generated by stubwright needs C17 or older (or DIALECT modern)")
  endif()
  set_target_properties(${target} PROPERTIES C_EXTENSIONS ON)
endfunction()

function(stubwright_generate)
  cmake_parse_arguments(PARSE_ARGV 0 arg "CLIENT;SERVER" "TARGET;OUTPUT_DIR;SERVER_MAIN;GENERATED_FILES;DIALECT"
                        "FILES;SERVER_TRANSPORTS;INCLUDE_DIRECTORIES;DEFINITIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "stubwright_generate: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_TARGET OR NOT TARGET ${arg_TARGET})
    message(FATAL_ERROR "stubwright_generate: TARGET must name an existing target")
  endif()
  if(NOT arg_FILES)
    message(FATAL_ERROR "stubwright_generate: FILES names no definition file")
  endif()
  if(NOT CMAKE_C_COMPILER_LOADED)
    message(FATAL_ERROR "stubwright_generate: the generated code is C; enable the C language in project()")
  endif()
  if(NOT STUBWRIGHT_CPP)
    message(FATAL_ERROR "stubwright_generate: no C preprocessor named cpp was found")
  endif()

  if(NOT DEFINED arg_DIALECT)
    set(arg_DIALECT kit)
  endif()
  if(NOT arg_DIALECT MATCHES "^(kit|modern)$")
    message(FATAL_ERROR "stubwright_generate: DIALECT takes kit or modern, not ${arg_DIALECT}")
  endif()
  set(dialect_args "")
  if(arg_DIALECT STREQUAL "modern")
    set(dialect_args --modern)
  endif()

  # Relative include directories name folders of the current source
  # directory; the compiler runs in a work directory of its own.
  set(cpp_args "")
  foreach(dir IN LISTS arg_INCLUDE_DIRECTORIES)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND cpp_args -I "${dir}")
  endforeach()
  foreach(definition IN LISTS arg_DEFINITIONS)
    if(definition STREQUAL "" OR definition MATCHES "^[-=]")
      message(FATAL_ERROR "stubwright_generate: DEFINITIONS takes name or name=value, not \"${definition}\"")
    endif()
    list(APPEND cpp_args -D "${definition}")
  endforeach()

  # A SERVER_TRANSPORTS with no words counts as given, and is refused below.
  set(transports_given FALSE)
  if(DEFINED arg_SERVER_TRANSPORTS OR "SERVER_TRANSPORTS" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    set(transports_given TRUE)
  endif()
  if(DEFINED arg_SERVER_MAIN OR transports_given)
    set(arg_SERVER ON)
  endif()
  if(NOT DEFINED arg_SERVER_MAIN)
    set(arg_SERVER_MAIN ON)
  endif()
  if(NOT arg_SERVER_MAIN)
    if(transports_given)
      message(FATAL_ERROR "stubwright_generate: SERVER_TRANSPORTS needs SERVER_MAIN ON")
    endif()
    set(server_args -m)
  else()
    if(NOT transports_given)
      set(arg_SERVER_TRANSPORTS udp tcp)
    endif()
    set(server_args "")
    foreach(transport IN LISTS arg_SERVER_TRANSPORTS)
      if(NOT transport MATCHES "^(udp|tcp)$")
        message(FATAL_ERROR "stubwright_generate: SERVER_TRANSPORTS takes udp and tcp, not ${transport}")
      endif()
      list(APPEND server_args -s ${transport})
    endforeach()
    if(NOT server_args)
      message(FATAL_ERROR "stubwright_generate: SERVER_TRANSPORTS names no transport")
    endif()
  endif()

  set(output_dir "${arg_OUTPUT_DIR}")
  if(NOT output_dir)
    set(output_dir "${CMAKE_CURRENT_BINARY_DIR}/stubwright/${arg_TARGET}")
  endif()
  get_filename_component(output_dir "${output_dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

  _stubwright_executable()
  _stubwright_runtime()

  set(generated "")
  set(names "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(source "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(source MATCHES "[\"\n]")
      message(FATAL_ERROR "stubwright_generate: a definition file's path may not hold a quote or a line end: ${source}")
    endif()
    get_filename_component(name "${source}" NAME)
    if(name IN_LIST names)
      message(FATAL_ERROR "stubwright_generate: two definition files named ${name}; "
                          "their outputs would have the same names")
    endif()
    list(APPEND names "${name}")

    _stubwright_add_rule("${source}" header "-h;${dialect_args}" "${cpp_args}" "${output_dir}" header)
    _stubwright_add_rule("${source}" xdr "-c;${dialect_args}" "${cpp_args}" "${output_dir}" xdr)
    list(APPEND generated "${header}" "${xdr}")
    if(arg_CLIENT)
      _stubwright_add_rule("${source}" client "-l;${dialect_args}" "${cpp_args}" "${output_dir}" client)
      list(APPEND generated "${client}")
    endif()
    if(arg_SERVER)
      _stubwright_add_rule("${source}" server "${server_args};${dialect_args}" "${cpp_args}" "${output_dir}" server)
      list(APPEND generated "${server}")
    endif()
  endforeach()

  target_sources(${arg_TARGET} PRIVATE ${generated})
  target_include_directories(${arg_TARGET} SYSTEM PUBLIC "${output_dir}")
  # The modern files name the port mapper's header by its current name.
  if((arg_CLIENT OR arg_SERVER) AND arg_DIALECT STREQUAL "kit")
    _stubwright_compat_include_dir(compat_dir)
    if(compat_dir)
      target_include_directories(${arg_TARGET} PRIVATE "${compat_dir}")
    endif()
  endif()

  # Properties rather than target_link_libraries, which refuses to mix its
  # plain and keyword forms on one target: the caller may use either.
  set_property(TARGET ${arg_TARGET} APPEND PROPERTY LINK_LIBRARIES PkgConfig::StubwrightRuntime)
  get_target_property(type ${arg_TARGET} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_property(TARGET ${arg_TARGET} APPEND PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::StubwrightRuntime)
  endif()

  # The kit's C keeps its historical forms: void main, unprototyped
  # declarations, handlers cast to unprototyped function pointers where the
  # runtime wants its variadic xdrproc_t, switches over enumerations without
  # every case. Each compiler finds other warnings in them, so every
  # warning is turned off for the generated files only (-w); the passed
  # handlers, an error by default with clang 16 and GCC 14 on, need their
  # own flag. The target's own files keep the caller's warnings. The
  # modern C needs no such help.
  if(arg_DIALECT STREQUAL "kit")
    _stubwright_c_dialect(${arg_TARGET})
    set(generated_c ${generated})
    list(FILTER generated_c INCLUDE REGEX "\\.c$")
    set_property(SOURCE ${generated_c} TARGET_DIRECTORY ${arg_TARGET} APPEND PROPERTY COMPILE_OPTIONS
      "$<$<C_COMPILER_ID:GNU,Clang,AppleClang>:-w>"
      "$<$<C_COMPILER_ID:GNU>:-Wno-incompatible-pointer-types>"
      "$<$<C_COMPILER_ID:Clang,AppleClang>:-Wno-incompatible-function-pointer-types>")
  endif()

  if(arg_GENERATED_FILES)
    set(${arg_GENERATED_FILES} ${generated} PARENT_SCOPE)
  endif()
endfunction()
