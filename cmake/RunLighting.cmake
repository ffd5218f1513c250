# Runs sedge-lighting: its checked images must match the golden ones beside the program
# and its printout must hold the placement, fading, grid and probe lines.
#   cmake -DPROGRAM=... -DSHADERS=... -DGOLDEN=... -DFOLDER=... -P RunLighting.cmake
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${PROGRAM} -shaders ${SHADERS} -golden ${GOLDEN} ${FOLDER}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-lighting ended with ${result}")
endif()
foreach(image lighting-sky6 lighting-effects lighting-procedural lighting-guitexture lighting-board-hard
    lighting-board-soft lighting-board-cascades lighting-probe-faces lighting-shadowmap-cascades lighting-shadowmap-spot
    lighting-shadowmap-point)
  if(NOT out MATCHES "Image matches [^\n]*${image}.png\n")
    message(FATAL_ERROR "${image}.png was not compared with its golden image")
  endif()
endforeach()
# Three effects pass two temporaries along; each goes back once the next effect has read it.
if(NOT out MATCHES "effect mirror x: source -> temporary 1, temporaries in use ([0-9]+)\neffect mirror y: temporary 1 -> temporary 2, temporaries in use ([0-9]+)\neffect copy: temporary 2 -> screen, temporaries in use ([0-9]+)\neffects: 2 temporaries taken, 0 still in use, the source kept\n")
  message(FATAL_ERROR "the image effects did not pass two temporaries along")
endif()
math(EXPR second "${CMAKE_MATCH_1} + 1")
if(NOT CMAKE_MATCH_2 EQUAL second OR NOT CMAKE_MATCH_3 EQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "the first temporary was not returned after the second effect read it")
endif()
foreach(line
    "GUITexture at \\(0.5, 0.5\\) scale 0.5 on 800 x 600: \\(200, 150, 400, 300\\)"
    "flare fades in: 0.3 0.6 0.9 1; out in 7 frames"
    "proxy volume \\(10, 3, 100\\) at density 0.5: \\(4, 2, 32\\)"
    "probe \\(individual faces\\): refreshed in 8 updates"
    "probe \\(no time slicing\\): refreshed in 1 update"
    "probe overlaps 6 and 2: blend 0.75")
  if(NOT out MATCHES "${line}\n")
    message(FATAL_ERROR "the printout lacks the line '${line}'")
  endif()
endforeach()
