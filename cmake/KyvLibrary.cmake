# Unity batches of at most `batch` files for a target; skipped files compile
# on their own. The batch size is evened out once the target has all its
# sources (see below).
function(_kyv_unity_batches target batch)
  if(batch EQUAL 1)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  if(ARGN)
    set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  if(batch GREATER 1)
    # A deferred call reads its arguments when it runs, so the values are written in now.
    cmake_language(EVAL CODE
      "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _kyv_even_unity_batches [[${target}]] ${batch})")
  endif()
endfunction()

# Unity batches of at most KYV_UNITY_BATCH files (libraries, the fuzz replay).
function(_kyv_unity target)
  _kyv_unity_batches(${target} ${KYV_UNITY_BATCH} ${ARGN})
endfunction()

# Splits the target's batched sources into as few batches as `batch` allows,
# all of (nearly) the same size: 35 files in batches of at most 32 make
# batches of 18 and 17, not 32 and 3, whose small batch would compile every
# header for 3 files. Runs at the end of the configuration, when sources
# added later are there.
function(_kyv_even_unity_batches target batch)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
      continue()
    endif()
    get_source_file_property(skip ${source} DIRECTORY ${dir} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT skip)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    return()
  endif()
  math(EXPR batches "(${count} + ${batch} - 1) / ${batch}")
  math(EXPR size "(${count} + ${batches} - 1) / ${batches}")
  set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${size})
endfunction()

# Batches of up to 32 files compile in about a third less time than batches
# of 8: the headers, and the inline functions and templates they hold, are
# compiled for fewer batches. The largest batch (about 20 test files) still
# takes well under a minute, so two cores stay busy to the end.
set(KYV_UNITY_BATCH 32 CACHE STRING "Most source files per unity batch of a library (0: all; 1: no unity build)")
# A test program's files may share a batch with any other of its files (their
# file-scope names are unique within the program), so their batches are
# larger: two batches of 50 test files compile in about a fifth less time
# than four of 25, the functions of the test framework's and the engine's
# headers being emitted once per batch. The largest batch still compiles in
# well under a minute.
set(KYV_TEST_UNITY_BATCH 64 CACHE STRING "Most source files per unity batch of a test program (0: all; 1: no unity build)")
# The test build's libraries whose code the game runs most (vectors and
# matrices, the physics engine's inline math, the scene, the entities):
# unoptimised, the end-to-end tests' game runs spent over half of their
# processor time in the game's own code, and with these at -O1 a run takes
# about half the time, as with everything at -O1. These
# six compile in two and a half times their -O0 time (71 → 181 s of steps);
# the whole build at -O1 would take 2,425 CPU-seconds instead of about 930
# (docs/testing.md, "Build time").
set(KYV_DEBUG_OPTIMIZED "" CACHE STRING "Libraries (folder names, e.g. core;physics) compiled with -O1 in a Debug build")
# kyv_add_library(name SOURCES ... [DEPS ...] [UNITY_SKIP file ...]): one
# static library per subsystem, all including from code/src.
#
# Its sources compile in unity batches of up to KYV_UNITY_BATCH files (0: one
# batch; 1: no unity build), which saves most of the time spent reading the
# same headers again for every file. The files of a batch share one
# translation unit, so a file-local name (anonymous namespace or static) that
# another file of the library also defines collides there: such files are
# named in UNITY_SKIP and compile on their own. A new collision shows as a
# "redefinition" error naming both files; rename the helper or add the file.
#
# A library named in KYV_DEBUG_OPTIMIZED (its name without "kyv_") compiles
# with -O1 in a Debug build, keeping its sanitizer checks and line tables
# (see below).
function(kyv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;UNITY_SKIP" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  _kyv_unity(${name} ${ARG_UNITY_SKIP})
  string(REGEX REPLACE "^kyv_" "" folder "${name}")
  if(CMAKE_BUILD_TYPE STREQUAL "Debug" AND folder IN_LIST KYV_DEBUG_OPTIMIZED)
    target_compile_options(${name} PRIVATE -O1)
    _kyv_reuse_pch(${name} kyv_library_pch_o1 optimized ${KYV_LIBRARY_PCH_HEADERS})
  else()
    _kyv_reuse_pch(${name} kyv_library_pch "" ${KYV_LIBRARY_PCH_HEADERS})
  endif()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/code/src)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# kyv_add_program(name SOURCES ... DEPS ...): an executable over subsystem
# libraries. Cvars and console commands register themselves from static
# records and start-up code in their own files, which nothing else may
# reference; a plain static link drops such a file with its registrations.
# So every static library of the project that the program reaches, directly
# or through other libraries, is linked whole. The same walk lists the sources
# of those libraries in <build>/<name>-sources.txt, and the target
# <name>_registrations scans them into <build>/<name>-registrations.txt
# (cmake/ScanRegistrations.cmake). The walk runs at the end of the
# configuration, when every library exists.
function(kyv_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # A deferred call reads its arguments when it runs, so the name is written in now.
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _kyv_link_program_whole [[${name}]])")
endfunction()

# The project's static libraries that `target` links, directly or through
# others, including `$<LINK_ONLY:...>` entries: every static library target
# built here, whether made by kyv_add_library or not. Other generator
# expressions and outside (imported) libraries are not followed.
function(_kyv_linked_libraries target out)
  set(found "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    get_target_property(direct ${current} LINK_LIBRARIES)
    get_target_property(usage ${current} INTERFACE_LINK_LIBRARIES)
    foreach(item IN LISTS direct usage)
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]+)>$" "\\1" item "${item}")
      if(NOT TARGET "${item}")
        continue()
      endif()
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      get_target_property(imported ${item} IMPORTED)
      get_target_property(type ${item} TYPE)
      if(NOT imported AND type STREQUAL "STATIC_LIBRARY" AND NOT item IN_LIST found)
        list(APPEND found ${item})
        list(APPEND pending ${item})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Appends to `out` the absolute paths of the sources that `target` compiles or
# hands to its users, following `$<TARGET_OBJECTS:...>` (also inside a
# condition) to the object library.
function(_kyv_target_sources target out)
  set(paths ${${out}})
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(own ${target} SOURCES)
  get_target_property(handed ${target} INTERFACE_SOURCES)
  foreach(source IN LISTS own handed)
    if(source MATCHES "\\$<TARGET_OBJECTS:([^>]+)>")
      _kyv_target_sources(${CMAKE_MATCH_1} paths)
    elseif(source MATCHES "^\\$<" OR source MATCHES "-NOTFOUND$" OR source STREQUAL "")
      continue()
    else()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
      list(APPEND paths ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES paths)
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

function(_kyv_link_program_whole name)
  _kyv_linked_libraries(${name} libraries)
  set(sources "")
  _kyv_target_sources(${name} sources)
  foreach(library IN LISTS libraries)
    # Overrides the plain link of the library wherever it appears in the
    # program's link line, so no second, conflicting entry arises.
    set_property(TARGET ${name} PROPERTY LINK_LIBRARY_OVERRIDE_${library} WHOLE_ARCHIVE)
    _kyv_target_sources(${library} sources)
  endforeach()

  list(FILTER sources INCLUDE REGEX "\\.(c|cc|cpp|cxx|h|hpp|inl)$")
  list(SORT sources)
  list(JOIN sources "\n" text)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${name}-sources.txt CONTENT "${text}\n" @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/${name}-registrations.txt
    COMMAND ${CMAKE_COMMAND} -DSOURCES_FILE=${CMAKE_BINARY_DIR}/${name}-sources.txt
            -DOUTPUT=${CMAKE_BINARY_DIR}/${name}-registrations.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/ScanRegistrations.cmake
    DEPENDS ${sources} ${CMAKE_BINARY_DIR}/${name}-sources.txt ${PROJECT_SOURCE_DIR}/cmake/ScanRegistrations.cmake
    COMMENT "Listing the cvars and commands that ${name}'s sources declare"
    VERBATIM)
  add_custom_target(${name}_registrations DEPENDS ${CMAKE_BINARY_DIR}/${name}-registrations.txt)
endfunction()

# kyv_add_test(name SOURCES ... DEPS ... [SHARDS n] [ALONE pattern ...] [GL]):
# a GoogleTest program registered with CTest.
#
# Cases share processes: CTest runs the program as `n` entries name.1 ..
# name.n (a single entry `name` when n is 1), each running every n-th case
# through GoogleTest's sharding variables, so a large program still spreads
# over the cores. Cases that need a process of their own run apart:
#   - death tests (suites named *DeathTest, GoogleTest's convention), which
#     fork or re-run the program and must not inherit other cases' threads,
#     run together as name.death when the sources hold any (configuring
#     warns about a death assertion in a file without such a suite);
#   - each ALONE pattern (a --gtest_filter pattern, e.g. for a case that reads
#     the state the program starts with, or a slow case that would stretch
#     its shard) runs as its own entry name.<pattern> ("Suite.*" gives
#     name.Suite).
# Every entry carries the label `name`, so `ctest -L name` runs one program.
# With -DKYV_TEST_PER_CASE=ON every case is its own entry instead (slower;
# `ctest -R Suite.Case` then picks single cases).
#
# Drawing: Mesa's software rasteriser starts a thread per core in every
# process that draws, so a parallel run on a busy machine had many times more
# drawing threads than cores. Every entry (and the game processes the
# end-to-end tests start, which inherit the test's environment) draws with
# KYV_TEST_GL_THREADS threads (LP_NUM_THREADS); the entries of a GL program
# (one whose cases draw) ask CTest for as many processors (PROCESSORS), so
# `ctest -j n` keeps the drawing threads within n cores. An entry that runs
# more drawing processes at once asks for more itself (kyv_test_processors).
# The software rasteriser compiles each shader variant to machine code, a
# good part of a short game run; every entry and the games it starts share
# one cache of the compiled code in the build folder (MESA_SHADER_CACHE_DIR),
# so a variant is compiled once per build rather than once per run.
# One thread is the default: a test process draws only part of its time (the
# game's own threads run the rest), so on two cores two processes of one
# thread each finished the suite in little more than half the time that one
# process of two threads at a time took.
#
# A test program compiles its sources in unity batches of up to KYV_UNITY_BATCH
# files, as the libraries do, which roughly halves its build: the test
# framework's and the engine's headers and templates are compiled once per
# batch instead of once per file. So names at file scope (anonymous
# namespaces and statics included) are unique across a program's files, and
# a file undoes its own macros at its end.
option(KYV_TEST_PER_CASE "Register one CTest entry per test case" OFF)
set(KYV_TEST_GL_THREADS 1 CACHE STRING "Drawing threads of the software rasteriser per test process (LP_NUM_THREADS)")

# One CTest entry of test program `program`: command arguments after the
# entry's name, then the environment of the entry beyond the common one.
function(_kyv_test_entry program entry gl)
  cmake_parse_arguments(ARG "" "" "ARGS;ENV" ${ARGN})
  add_test(NAME ${entry} COMMAND ${program} ${ARG_ARGS})
  set(environment HOME=${CMAKE_BINARY_DIR}/test-home LP_NUM_THREADS=${KYV_TEST_GL_THREADS}
      MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/test-home/shader-cache ${ARG_ENV})
  set_tests_properties(${entry} PROPERTIES ENVIRONMENT "${environment}" LABELS ${program})
  if(gl)
    kyv_test_processors(${entry} 1)
  endif()
endfunction()

# kyv_test_processors(entry processes): the entry runs `processes` drawing
# processes at once; CTest reserves their drawing threads' cores for it. (No
# such entry with KYV_TEST_PER_CASE: nothing to do.)
function(kyv_test_processors entry processes)
  if(NOT TEST ${entry})
    return()
  endif()
  math(EXPR processors "${processes} * ${KYV_TEST_GL_THREADS}")
  if(processors LESS 1)
    set(processors 1)
  endif()
  set_tests_properties(${entry} PROPERTIES PROCESSORS ${processors})
endfunction()

# The compile options of every test program's own sources.
function(_kyv_test_compile_options target)
  # The test programs' own sources go without UndefinedBehaviorSanitizer's
  # checks, which double their compile time, and without AddressSanitizer's
  # poisoning of each block's locals at its end (use after scope), a fifth of
  # what is left: the test macros make many short-lived temporaries. The
  # libraries they test keep every check, and AddressSanitizer's heap, stack
  # and global bounds cover the tests too.
  if(KYV_SANITIZE AND NOT KYV_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined -fno-sanitize-address-use-after-scope)
  endif()
endfunction()

# Precompiled headers: the standard library's headers that most sources
# include are compiled once for all libraries, and with the test framework's
# for all test programs; every library or test program reuses its header
# (so no source may depend on these headers being absent). With clang that
# saves about a fifth of the compile time of a test batch and a tenth of a
# library's; with GCC 12 and the sanitizers loading a precompiled header took
# as long as reading the headers, so they are on for clang only.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_kyv_pch_default ON)
else()
  set(_kyv_pch_default OFF)
endif()
option(KYV_PCH "Precompile the common headers once for all libraries and once for all test programs" ${_kyv_pch_default})
set(KYV_LIBRARY_PCH_HEADERS <algorithm> <array> <atomic> <bit> <cerrno> <cfloat> <chrono> <cmath> <cstdarg>
    <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <functional> <limits> <map> <memory> <mutex>
    <new> <optional> <string> <string_view> <utility> <vector>)
set(KYV_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set>
    <sstream> <string> <string_view> <thread> <unordered_map> <utility> <vector>)

# _kyv_reuse_pch(target owner kind headers...): `target` compiles with the
# precompiled `headers` of the object library `owner`, an empty source made
# by the first call with the options of its kind (`test`: a test program's;
# `optimized`: a library's at -O1; otherwise a library's, which are the
# project-wide ones). The owner's and
# the users' options must agree for the header to load.
function(_kyv_reuse_pch target owner kind)
  if(NOT KYV_PCH)
    return()
  endif()
  if(NOT TARGET ${owner})
    set(source ${CMAKE_BINARY_DIR}/${owner}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "// The precompiled header of ${owner} is built with this file.\n")
    add_library(${owner} OBJECT ${source})
    if(kind STREQUAL "test")
      target_link_libraries(${owner} PRIVATE GTest::gtest)
      _kyv_test_compile_options(${owner})
    elseif(kind STREQUAL "optimized")
      target_compile_options(${owner} PRIVATE -O1)
    endif()
    target_precompile_headers(${owner} PRIVATE ${ARGN})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

function(kyv_add_test name)
  cmake_parse_arguments(ARG "GL" "SHARDS" "SOURCES;DEPS;ALONE" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _kyv_unity_batches(${name} ${KYV_TEST_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  _kyv_test_compile_options(${name})
  _kyv_reuse_pch(${name} kyv_test_pch test ${KYV_TEST_PCH_HEADERS})
  if(KYV_TEST_PER_CASE)
    set(processors 1)
    if(ARG_GL)
      set(processors ${KYV_TEST_GL_THREADS})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES PROCESSORS ${processors} ENVIRONMENT
      "HOME=${CMAKE_BINARY_DIR}/test-home;LP_NUM_THREADS=${KYV_TEST_GL_THREADS};MESA_SHADER_CACHE_DIR=${CMAKE_BINARY_DIR}/test-home/shader-cache")
    return()
  endif()

  set(apart ${ARG_ALONE})
  foreach(pattern IN LISTS ARG_ALONE)
    string(REGEX REPLACE "\\.\\*$" "" entry "${pattern}")
    string(REGEX REPLACE "[^A-Za-z0-9_.]" "_" entry "${entry}")
    _kyv_test_entry(${name} ${name}.${entry} "${ARG_GL}" ARGS --gtest_filter=${pattern})
  endforeach()
  set(has_death_tests FALSE)
  foreach(source IN LISTS ARG_SOURCES)
    file(STRINGS ${source} death REGEX "DeathTest" LIMIT_COUNT 1)
    file(STRINGS ${source} dying REGEX "(EXPECT|ASSERT)_(DEBUG_)?(DEATH|EXIT)" LIMIT_COUNT 1)
    if(death)
      set(has_death_tests TRUE)
    elseif(dying)
      message(WARNING "${source}: a death test whose suite is not named *DeathTest runs among other cases")
    endif()
  endforeach()
  if(has_death_tests)
    set(death_pattern "*DeathTest.*:*DeathTest/*")
    list(APPEND apart ${death_pattern})
    _kyv_test_entry(${name} ${name}.death "${ARG_GL}" ARGS --gtest_filter=${death_pattern})
  endif()

  set(filter "")
  if(apart)
    list(JOIN apart ":" joined)
    set(filter "--gtest_filter=-${joined}")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  if(ARG_SHARDS EQUAL 1)
    _kyv_test_entry(${name} ${name} "${ARG_GL}" ARGS ${filter})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    _kyv_test_entry(${name} ${name}.${number} "${ARG_GL}" ARGS ${filter}
      ENV GTEST_TOTAL_SHARDS=${ARG_SHARDS} GTEST_SHARD_INDEX=${index})
  endforeach()
endfunction()
