# sedge_library(NAME DIRS <folders...> LIBS <libs...> TEST_LABEL <label> [EXCLUDE <folders...>])
#
# Builds one static library from every .cpp/.c under the given folders, leaving
# out their Tests/ folders, and one test executable from those Tests/ folders,
# registered with CTest under the label. New files are picked up on the next
# build without editing this file. EXCLUDE leaves out subfolders that another
# library owns.
#
# The libraries precompile their common headers (cmake/SedgePch.h) and compile
# the sources cmake/SedgeUnityGroups.cmake groups as unity sources; sources it
# does not list yet compile on their own (rerun cmake/unity_groups.py to group
# them). SEDGE_TEST_BUILD_SPEEDUPS does the same for the test programs
# (cmake/SedgeTestPch.h); the ci preset turns it on.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(sedge_speedups_default ON)
else()
  set(sedge_speedups_default OFF)
endif()
option(SEDGE_BUILD_SPEEDUPS "Precompiled headers and unity sources in the engine libraries" ${sedge_speedups_default})
option(SEDGE_TEST_BUILD_SPEEDUPS "Precompiled headers and unity sources in the test programs too" OFF)
if(SEDGE_BUILD_SPEEDUPS)
  include(${CMAKE_CURRENT_LIST_DIR}/SedgeUnityGroups.cmake)
  # SDL2's users define _REENTRANT, which glibc no longer reads; every source
  # defines it, so that one precompiled header fits every library.
  add_compile_definitions(_REENTRANT)
endif()

# Each precompiled header is built once, by a small target of its own, and
# reused by every library, every test program or every other program: their
# flags agree, as gcc checks (-Winvalid-pch, an error under -Werror).
function(sedge_pch_host host pch)
  if(TARGET ${host})
    return()
  endif()
  set(stub ${CMAKE_BINARY_DIR}/stubs/${host}.cpp)
  file(WRITE ${stub} "// Builds cmake/${pch}.h for the targets that reuse it\n")
  add_library(${host} OBJECT ${stub})
  target_include_directories(${host} PRIVATE ${CMAKE_SOURCE_DIR})
  target_precompile_headers(${host} PRIVATE "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_SOURCE_DIR}/cmake/${pch}.h>")
  if(NOT host STREQUAL "SedgePchHost")
    # Position-independent executables.
    set_target_properties(${host} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${host} PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
  endif()
  if(pch STREQUAL "SedgeTestPch")
    # gtest's defines, the test sources' own optimisation.
    target_link_libraries(${host} PRIVATE GTest::gtest)
    sedge_test_program_flags(${host})
  endif()
endfunction()

# The programs and small libraries made outside sedge_library take the
# standard headers precompiled too.
function(sedge_precompiled_std_headers target)
  if(NOT SEDGE_BUILD_SPEEDUPS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    sedge_pch_host(SedgeProgramPchHost SedgePch)
    target_precompile_headers(${target} REUSE_FROM SedgeProgramPchHost)
  else()
    sedge_pch_host(SedgePchHost SedgePch)
    target_precompile_headers(${target} REUSE_FROM SedgePchHost)
  endif()
endfunction()

function(sedge_build_speedups target pch)
  if(NOT SEDGE_BUILD_SPEEDUPS)
    return()
  endif()
  string(REGEX REPLACE "\\.h$" "" pch "${pch}")
  sedge_pch_host(${pch}Host ${pch})
  target_precompile_headers(${target} REUSE_FROM ${pch}Host)
  # The test programs take the precompiled header always, unity sources only when asked.
  if(pch STREQUAL "SedgeTestPch" AND NOT SEDGE_TEST_BUILD_SPEEDUPS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # gcc takes a source included into a unity source for a header, and warns
    # on anonymous-namespace types there as it would on header types.
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endfunction()

# The test programs' own sources are compiled without optimisation in the
# optimised builds: the code under test keeps its flags, and the test sources,
# most of the cold build's time, compile in about half the time.
function(sedge_test_program_flags target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O0>)
endfunction()

function(sedge_library NAME)
  cmake_parse_arguments(ARG "" "TEST_LABEL" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  set(tests)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
    foreach(excluded IN LISTS ARG_EXCLUDE)
      list(FILTER found EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${excluded}/")
    endforeach()
    foreach(f IN LISTS found)
      if(f MATCHES "/Tests/")
        list(APPEND tests ${f})
      else()
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_BINARY_DIR}/stubs/${NAME}_empty.cpp)
    file(WRITE ${stub} "// ${NAME} has no sources yet\n")
    list(APPEND sources ${stub})
  endif()
  add_library(${NAME} STATIC ${sources})
  target_include_directories(${NAME} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${NAME} PUBLIC ${ARG_LIBS})
  sedge_build_speedups(${NAME} SedgePch.h)
  if(SEDGE_BUILD_TESTS AND tests)
    set(exe ${NAME}Tests)
    add_executable(${exe} ${tests})
    target_link_libraries(${exe} PRIVATE ${NAME} SedgeTestMain GTest::gtest GTest::gmock)
    sedge_build_speedups(${exe} SedgeTestPch.h)
    sedge_test_program_flags(${exe})
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${ARG_TEST_LABEL}"
      ENVIRONMENT "SEDGE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${exe}")
  endif()
endfunction()
