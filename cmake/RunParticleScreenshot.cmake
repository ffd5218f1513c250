# Builds the particles' data folder, runs the player headless on one device at a
# fixed step and writes the frame 1.5 game seconds in, then compares it with that
# device's golden image. The systems' seeds are fixed, so the same particles
# stand in the same places on every run.
#   cmake -DBUILDER=... -DPLAYER=... -DCOMPARE=... -DSOURCE=<Data/Player/Particles>
#         -DDEVICE=<gles|vulkan> -DGOLDEN=... -DFOLDER=... -P RunParticleScreenshot.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data RESULT_VARIABLE built OUTPUT_VARIABLE buildOut ERROR_VARIABLE buildOut)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed:\n${buildOut}")
endif()
set(shot ${FOLDER}/particles-${DEVICE}.png)
set(device)
if(DEVICE STREQUAL "vulkan")
  set(device -force-vulkan)
endif()
execute_process(COMMAND ${PLAYER} -headless ${device} -datafolder ${FOLDER}/Data -fixedstep 0.02 -shottime 1.5 -screenshot ${shot}
  WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-player ${device} -headless -screenshot ended with ${result}")
endif()
if(NOT out MATCHES "Screenshot written to ${shot}\n")
  message(FATAL_ERROR "the player did not say it wrote ${shot}")
endif()
execute_process(COMMAND ${COMPARE} ${shot} ${GOLDEN} 8 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
  RESULT_VARIABLE same)
message("${compared}${compareError}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the particles drawn on ${DEVICE} differ from the golden image")
endif()
