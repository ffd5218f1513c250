# Builds the particles' data folder, runs the player headless on one device at a
# fixed step and writes the frame 1.5 game seconds in, then compares it with that
# device's golden image. The systems' seeds are fixed, so the same particles
# stand in the same places on every run. A second run dumps where the particles
# were drawn (their geometry then stays in CPU memory and takes the dynamic
# buffer): its frame must match the same golden image, and every mostly opaque
# particle must show in the picture where the dump puts it. Damaged copies of
# the dump get a clear answer from its reader. The window device draws the same
# frame with OpenGL ES in a window (under the LAUNCHER, xvfb-run).
#   cmake -DBUILDER=... -DPLAYER=... -DCOMPARE=... -DSOURCE=<Data/Player/Particles>
#         -DDEVICE=<gles|vulkan|window> [-DLAUNCHER=xvfb-run,-a] -DGOLDEN=... -DFOLDER=... -P RunParticleScreenshot.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data RESULT_VARIABLE built OUTPUT_VARIABLE buildOut ERROR_VARIABLE buildOut)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed:\n${buildOut}")
endif()
set(shot ${FOLDER}/particles-${DEVICE}.png)
set(device -headless)
if(DEVICE STREQUAL "vulkan")
  set(device -headless -force-vulkan)
elseif(DEVICE STREQUAL "window")
  set(device)
endif()
string(REPLACE "," ";" LAUNCHER "${LAUNCHER}")
function(run_player shot)
  execute_process(COMMAND ${LAUNCHER} ${PLAYER} ${device} -datafolder ${FOLDER}/Data -fixedstep 0.02 -shottime 1.5
    -screenshot ${shot} ${ARGN} WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result
    TIMEOUT 240)
  message("${out}${err}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sedge-player ${device} -screenshot ${ARGN} ended with ${result}")
  endif()
  if(NOT out MATCHES "Screenshot written to ${shot}\n")
    message(FATAL_ERROR "the player did not say it wrote ${shot}")
  endif()
  execute_process(COMMAND ${COMPARE} ${shot} ${GOLDEN} 8 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
    RESULT_VARIABLE same)
  message("${compared}${compareError}")
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "the particles drawn on ${DEVICE} (${shot}) differ from the golden image")
  endif()
endfunction()

run_player(${shot})
set(dumped ${FOLDER}/particles-${DEVICE}-dumped.png)
set(dump ${FOLDER}/particles-${DEVICE}.dump)
run_player(${dumped} -particledump ${dump})
execute_process(COMMAND ${COMPARE} --particles ${dumped} ${dump} OUTPUT_VARIABLE checked ERROR_VARIABLE checkError
  RESULT_VARIABLE placed)
message("${checked}${checkError}")
if(NOT placed EQUAL 0)
  message(FATAL_ERROR "the particles on ${DEVICE} are not drawn where the dump says")
endif()
file(READ ${dump} text)
string(LENGTH "${text}" length)
foreach(seed RANGE 1 40)
  string(RANDOM LENGTH 3 ALPHABET "0123456789 .-eqx\n" RANDOM_SEED ${seed} junk)
  math(EXPR at "(${seed} * 7919) % ${length}")
  math(EXPR after "${at} + 3")
  string(SUBSTRING "${text}" 0 ${at} head)
  set(tail "")
  if(after LESS length)
    string(SUBSTRING "${text}" ${after} -1 tail)
  endif()
  file(WRITE ${FOLDER}/damaged.dump "${head}${junk}${tail}")
  execute_process(COMMAND ${COMPARE} --particles ${dumped} ${FOLDER}/damaged.dump OUTPUT_QUIET ERROR_QUIET
    RESULT_VARIABLE answer)
  if(NOT answer MATCHES "^[012]$")
    message(FATAL_ERROR "the dump reader ended with '${answer}' on a damaged dump (seed ${seed})")
  endif()
endforeach()
