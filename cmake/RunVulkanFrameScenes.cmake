# The frame program's scenes (indirect and range draws, a tessellated patch, render
# textures in one heap, two eyes side by side, two eyes drawn into the layers of an
# array texture), each compared with its reference picture.
#   cmake -DVULKANFRAME=... -DCOMPARE=... -DGOLDENS=... -DFOLDER=... -P RunVulkanFrameScenes.cmake
file(MAKE_DIRECTORY ${FOLDER})
foreach(scene indirect tessellated heaps stereo layers)
  execute_process(COMMAND ${VULKANFRAME} -${scene} ${FOLDER}/${scene}.png
    OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result)
  message("${printed}${problems}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sedge-vulkanframe -${scene} ended with ${result}")
  endif()
  execute_process(COMMAND ${COMPARE} ${FOLDER}/${scene}.png ${GOLDENS}/${scene}-golden.png 3
    OUTPUT_VARIABLE compared ERROR_VARIABLE compareProblems RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${scene} scene differs from its reference picture: ${compared}${compareProblems}")
  endif()
endforeach()
