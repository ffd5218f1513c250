# sedge_library(NAME DIRS <folders...> LIBS <libs...> TEST_LABEL <label> [EXCLUDE <folders...>])
#
# Builds one static library from every .cpp/.c under the given folders, leaving
# out their Tests/ folders, and one test executable from those Tests/ folders,
# registered with CTest under the label. New files are picked up on the next
# build without editing this file. EXCLUDE leaves out subfolders that another
# library owns.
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
  if(SEDGE_BUILD_TESTS AND tests)
    set(exe ${NAME}Tests)
    add_executable(${exe} ${tests})
    target_link_libraries(${exe} PRIVATE ${NAME} SedgeTestMain GTest::gtest GTest::gmock)
    add_test(NAME ${exe} COMMAND ${exe})
    set_tests_properties(${exe} PROPERTIES LABELS "${ARG_TEST_LABEL}"
      ENVIRONMENT "SEDGE_TEST_TMP=${CMAKE_BINARY_DIR}/testtmp/${exe}")
  endif()
endfunction()
