# Runs the player headless on the Vulkan device (validation layers on) with
# -screenshot and compares the start scene's board with the OpenGL ES device's
# golden image, both multisampled. The tolerance takes the two rasterisers' shadow
# edges (at most 33 on one channel with both multisampled, 49 before the Vulkan
# display multisampled); a missing shadow, a flipped picture or missing meshes
# differ by far more.
#   cmake -DPLAYER=... -DDATA=... -DCOMPARE=... -DGOLDEN=... -DFOLDER=... -P RunPlayerVulkanScreenshot.cmake
file(MAKE_DIRECTORY ${FOLDER})
set(shot ${FOLDER}/board-vulkan.png)
file(REMOVE ${shot})
execute_process(COMMAND ${PLAYER} -headless -force-vulkan -datafolder ${DATA} -screenshot ${shot}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-player -force-vulkan -headless -screenshot ended with ${result}")
endif()
if(NOT out MATCHES "Screenshot written to ${shot}\n")
  message(FATAL_ERROR "the player did not say it wrote ${shot}")
endif()
execute_process(COMMAND ${COMPARE} ${shot} ${GOLDEN} 56 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
  RESULT_VARIABLE same)
message("${compared}${compareError}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the board drawn on Vulkan differs from the OpenGL ES golden image")
endif()
