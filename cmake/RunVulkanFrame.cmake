# The scripted frame on the Vulkan device in threading modes 0, 1 and 2, each
# compared with the OpenGL ES device's picture of the same frame.
#   cmake -DVULKANFRAME=... -DGLESFRAME=... -DCOMPARE=... -DFOLDER=... -P RunVulkanFrame.cmake
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${GLESFRAME} ${FOLDER}/gles.png OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-glesframe ended with ${result}: ${printed}${problems}")
endif()
foreach(mode 0 1 2)
  execute_process(COMMAND ${VULKANFRAME} -mode ${mode} ${FOLDER}/vulkan${mode}.png
    OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result)
  message("${printed}${problems}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sedge-vulkanframe -mode ${mode} ended with ${result}")
  endif()
  if(NOT printed MATCHES "Device: .*Feature sets: F1.3 1")
    message(FATAL_ERROR "sedge-vulkanframe -mode ${mode} did not print the device and its feature sets")
  endif()
  execute_process(COMMAND ${COMPARE} ${FOLDER}/vulkan${mode}.png ${FOLDER}/gles.png 3
    OUTPUT_VARIABLE compared ERROR_VARIABLE compareProblems RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mode ${mode}: the Vulkan frame differs from the OpenGL ES one: ${compared}${compareProblems}")
  endif()
endforeach()
