# CTest ignores the exit status of a test judged by its output, and that status is
# how a sanitizer fails a run: such tests also fail on the sanitizer's report lines.
# Under ThreadSanitizer every test that does not name its own options takes the
# same ones: any test may reach the GL driver through the shared tools.
# A test's properties can be set only in the folder that added it, so every folder
# with tests calls this at its end.
function(sedge_sanitizer_test_properties)
  if(NOT SEDGE_BUILD_TESTS OR NOT SEDGE_SANITIZER)
    return()
  endif()
  get_property(sedge_tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS sedge_tests)
    get_test_property(${test} PASS_REGULAR_EXPRESSION passes)
    if(passes)
      set_property(TEST ${test} APPEND PROPERTY FAIL_REGULAR_EXPRESSION
        "(Thread|Address|Leak|UndefinedBehavior)Sanitizer|runtime error:")
    endif()
    get_test_property(${test} ENVIRONMENT environment)
    if(SEDGE_SANITIZER STREQUAL "thread" AND NOT environment MATCHES "TSAN_OPTIONS=")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "${SEDGE_TSAN_ENV}")
    endif()
  endforeach()
endfunction()
