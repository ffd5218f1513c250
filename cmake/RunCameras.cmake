# Runs sedge-cameras with 0 and with 8 job workers: both printouts must be equal
# from the first frame on, the cameras must render in depth order with their
# messages in order, the visibility messages must follow the frames, and both
# images must match the golden one.
#   cmake -DPROGRAM=... -DGOLDEN=... -DFOLDER=... -P RunCameras.cmake
file(MAKE_DIRECTORY ${FOLDER})
set(frames "")
foreach(workers 0 8)
  execute_process(COMMAND ${PROGRAM} -workers ${workers} -golden ${GOLDEN} ${FOLDER}/cameras${workers}.png
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
  message("${out}${err}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sedge-cameras -workers ${workers} ended with ${result}")
  endif()
  if(NOT out MATCHES "1000 mesh renderers, ${workers} job workers\n")
    message(FATAL_ERROR "sedge-cameras -workers ${workers} did not report its renderers and workers")
  endif()
  string(FIND "${out}" "frame 1\n" first)
  string(FIND "${out}" "Written " last)
  if(first EQUAL -1 OR last EQUAL -1)
    message(FATAL_ERROR "sedge-cameras -workers ${workers} printed no frames")
  endif()
  math(EXPR length "${last} - ${first}")
  string(SUBSTRING "${out}" ${first} ${length} printout)
  list(APPEND frames "${printout}")
endforeach()
list(GET frames 0 serial)
list(GET frames 1 parallel)
if(NOT serial STREQUAL parallel)
  message(FATAL_ERROR "the printouts with 0 and 8 job workers differ")
endif()

# Each frame: the cameras in the order -1, 1 (first added), 1 (second added), each
# with its messages in order and its visible count.
set(camera_lines "")
foreach(camera Right Left Inset)
  string(APPEND camera_lines "${camera}: OnPreCull\n[^:]*(  [^\n]*\n)*${camera}: OnPreRender\n([^\n]*\n)*${camera}: visible [0-9]+\n${camera}: OnPostRender\n")
endforeach()
foreach(frame 1 2 3 4 5 6)
  if(NOT serial MATCHES "frame ${frame}\n${camera_lines}end of frame ${frame}\n")
    message(FATAL_ERROR "frame ${frame} does not render the cameras in depth order with their messages in order")
  endif()
endforeach()
# Frame 1: 81 + 81 + 25 renderers seen, the 27 seen by both halves announced once.
string(FIND "${serial}" "end of frame 1\n" end1)
string(SUBSTRING "${serial}" 0 ${end1} frame1)
string(REGEX MATCHALL "OnBecameVisible" visible1 "${frame1}")
list(LENGTH visible1 count1)
string(REGEX MATCHALL "R9_9: OnBecameVisible" shared1 "${frame1}")
list(LENGTH shared1 shared)
if(NOT frame1 MATCHES "Right: visible 81\n.*Left: visible 81\n.*Inset: visible 25\n" OR NOT count1 EQUAL 160 OR NOT shared EQUAL 1)
  message(FATAL_ERROR "frame 1 announced ${count1} renderers (R9_9 ${shared} times), expected 160 (once)")
endif()
# The moving row's R15_12 leaves the right half in frame 2 and hears it at that frame's end.
if(NOT serial MATCHES "end of frame 2\n  R15_12: OnBecameInvisible\nframe 3\n")
  message(FATAL_ERROR "R15_12 did not become invisible at the end of frame 2")
endif()
# Renderers disabled while the scene is locked drop out of the cameras after it and come back.
if(NOT serial MATCHES "Right: disables and re-enables 3 renderers, disables 3\n.*Left: visible 78\n.*frame 4\n.*Right: re-enables 3 renderers\n.*Left: visible 79\n")
  message(FATAL_ERROR "the disabled renderers did not leave and rejoin the left camera's view")
endif()
