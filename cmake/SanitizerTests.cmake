# CTest ignores the exit status of a test judged by its output, and that status is
# how a sanitizer fails a run: such tests also fail on the sanitizer's report lines.
# Under ThreadSanitizer every test that does not name its own options takes the
# same ones: any test may reach the GL driver through the shared tools.
# Under AddressSanitizer no test records the dynamic thread-local blocks of the
# libraries loaded at run time (the GL driver's LLVM): the toolchains' runtimes
# (GCC 12, clang 14) take the 16 bytes before such a block for a header glibc
# stopped writing in 2.25, so a block that lands 16 bytes past a page (about one in
# 256) hands the exit-time leak check a bogus range and its tracer dies. The
# program's own thread-locals are static and still scanned.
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
    if(SEDGE_SANITIZER STREQUAL "address")
      if(environment MATCHES "ASAN_OPTIONS=")
        list(TRANSFORM environment REPLACE "^ASAN_OPTIONS=" "ASAN_OPTIONS=intercept_tls_get_addr=0:")
        set_property(TEST ${test} PROPERTY ENVIRONMENT ${environment})
      else()
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "ASAN_OPTIONS=intercept_tls_get_addr=0")
      endif()
    endif()
    if(SEDGE_SANITIZER STREQUAL "thread" AND NOT environment MATCHES "TSAN_OPTIONS=")
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        "${SEDGE_TSAN_ENV}")
    endif()
  endforeach()
endfunction()
