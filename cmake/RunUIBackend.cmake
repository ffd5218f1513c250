# Runs sedge-uibackend with its pixel checks: both frames must pass them and the
# replayed input must print its outcomes. The same run on the recording device
# must make the same draw calls in each frame.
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
string(REGEX MATCHALL "frame [a-z-]+: [0-9]+ draw calls" gles "${out}")
execute_process(COMMAND ${PROGRAM} -recording -shaders ${SHADERS} ${FOLDER}/unused.png ${FOLDER}/unused-after.png
  OUTPUT_VARIABLE recorded ERROR_VARIABLE recordedErr RESULT_VARIABLE recordedResult)
message("${recorded}${recordedErr}")
if(NOT recordedResult EQUAL 0)
  message(FATAL_ERROR "sedge-uibackend -recording ended with ${recordedResult}")
endif()
string(REGEX MATCHALL "frame [a-z-]+: [0-9]+ draw calls" logged "${recorded}")
list(LENGTH gles frames)
if(NOT frames EQUAL 2 OR NOT gles STREQUAL logged)
  message(FATAL_ERROR "the recording device drew '${logged}', the OpenGL ES device '${gles}'")
endif()
if(NOT recorded MATCHES "recorded Draw")
  message(FATAL_ERROR "the recording device's log lists no draw call")
endif()
