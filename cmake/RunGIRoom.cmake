# Builds the real-time GI room's data folder (the data builder writes its GI
# system), runs the player on it with a fixed step and compares the frame at
# SHOTTIME game seconds with the golden image. Before one second the sun lights
# the red wall: the back wall's left and the floor are tinted red, its right
# green. At one second a script turns the sun to light the green wall, and the
# frame well after shows the green bounce instead. The player's arguments
# choose the device and whether it draws in a window.
#   cmake -DBUILDER=... -DPLAYER=... -DCOMPARE=... -DSOURCE=<Data/Player/GIRoom> -DGOLDEN=... -DSHOTTIME=...
#         -DFOLDER=... -DARGS=-headless,-force-vulkan [-DLAUNCHER=xvfb-run,-a] -P RunGIRoom.cmake
string(REPLACE "," ";" ARGS "${ARGS}")
string(REPLACE "," ";" LAUNCHER "${LAUNCHER}")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data RESULT_VARIABLE built OUTPUT_VARIABLE buildOut ERROR_VARIABLE buildOut)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed:\n${buildOut}")
endif()
set(shot ${FOLDER}/GIRoom.png)
execute_process(COMMAND ${LAUNCHER} ${PLAYER} ${ARGS} -datafolder ${FOLDER}/Data -fixedstep 0.02 -screenshot ${shot} -shottime ${SHOTTIME}
  WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result TIMEOUT 240)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the player ended with ${result}")
endif()
if(NOT out MATCHES "Screenshot written to ${shot}\n")
  message(FATAL_ERROR "the player did not say it wrote ${shot}")
endif()
if(NOT out MATCHES "Setting up [1-9][0-9]* worker threads for Enlighten.\n")
  message(FATAL_ERROR "the GI runtime did not start its solver for the room's system")
endif()
if(SHOTTIME GREATER 1 AND NOT out MATCHES "SunTurner: the sun turned to the left side\n")
  message(FATAL_ERROR "the sun was not turned before the shot")
endif()
execute_process(COMMAND ${COMPARE} ${shot} ${GOLDEN} 3 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
  RESULT_VARIABLE same)
message("${compared}${compareError}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the lit room differs from the golden image")
endif()
