# Runs sedge-uibackend with its pixel checks: both frames must pass them and the
# replayed input must print its outcomes.
#   cmake -DPROGRAM=... -DSHADERS=... -DFOLDER=... -P RunUIBackend.cmake
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${PROGRAM} -check -shaders ${SHADERS} ${FOLDER}/ui.png ${FOLDER}/ui-after.png
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-uibackend ended with ${result}")
endif()
foreach(line
    "Written [^\n]*/ui.png"
    "button 1 clicked\ntoggle on\nslider 0.75\nfield \"crown\""
    "Written [^\n]*/ui-after.png\nscroll view at 60"
    "clicks: button 1 1, button 2 0"
    "slider thumb moved from x [0-9]+ to x [0-9]+: as expected")
  if(NOT out MATCHES "${line}\n")
    message(FATAL_ERROR "the printout lacks the line '${line}'")
  endif()
endforeach()
string(REGEX MATCHALL "button 1 clicked" clicks "${out}")
list(LENGTH clicks count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the first button reported ${count} clicks for one")
endif()
if(out MATCHES "EXPECTED|NOT SEEN")
  message(FATAL_ERROR "a pixel check failed")
endif()
