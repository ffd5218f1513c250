# Runs sedge-renderloops with 0 and 8 job workers: each run writes its images
# and checks the deferred paths against forward; both runs must give the same
# images, and those must match the golden ones checked by eye. With -log each
# run checks a forward frame's call order on the recording device; both runs
# must log the same calls.
# With -DDEVICE=vulkan the runs are on the Vulkan device (no log runs): images
# whose shadow edges fall a pixel apart from the OpenGL ES device's (the shadow
# maps' depth formats differ) have goldens of their own in <folder>/vulkan,
# checked by eye.
#   cmake -DPROGRAM=... -DCOMPARE=... -DSHADERS=... -DGOLDEN=<folder> -DFOLDER=... [-DDEVICE=vulkan] -P RunRenderLoops.cmake
set(device)
if(DEVICE STREQUAL "vulkan")
  set(device -vulkan)
endif()
set(images forward.png deferred.png prepass.png transparent.png tinted.png effect.png depth.png depthnormals.png sprites.png motion.png
  motion-camera.png splash-0.png splash-1.png splash-2.5.png)
foreach(workers 0 8)
  set(out ${FOLDER}/workers${workers})
  file(MAKE_DIRECTORY ${out})
  execute_process(COMMAND ${PROGRAM} ${device} -workers ${workers} -shaders ${SHADERS} ${out}
    OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result)
  message("${printed}${problems}")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "sedge-renderloops -workers ${workers} ended with ${result}")
  endif()
endforeach()
# The forward frame's call order on the recording device, also with 0 and 8 workers
# (the recording device stands in for OpenGL ES only).
if(NOT device)
  foreach(workers 0 8)
    set(out ${FOLDER}/log${workers})
    file(MAKE_DIRECTORY ${out})
    execute_process(COMMAND ${PROGRAM} -log -workers ${workers} -shaders ${SHADERS} ${out}
      OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result)
    message("${printed}${problems}")
    foreach(verdict "events 10/11 and 16/17 around their queues" "opaque front to back" "transparent back to front"
        "callback node at queue 2000 run once")
      if(NOT printed MATCHES "log: ${verdict}: yes")
        message(FATAL_ERROR "sedge-renderloops -log -workers ${workers}: not ${verdict}")
      endif()
    endforeach()
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "sedge-renderloops -log -workers ${workers} ended with ${result}")
    endif()
  endforeach()
  file(READ ${FOLDER}/log0/forward-log.txt log0)
  file(READ ${FOLDER}/log8/forward-log.txt log8)
  if(NOT log0 STREQUAL log8)
    message(FATAL_ERROR "the recording device's calls differ between 0 and 8 workers")
  endif()
endif()
foreach(image IN LISTS images)
  execute_process(COMMAND ${COMPARE} ${FOLDER}/workers0/${image} ${FOLDER}/workers8/${image} 0
    OUTPUT_VARIABLE compared ERROR_VARIABLE compareError RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${image} differs between 0 and 8 workers: ${compared}${compareError}")
  endif()
  string(REPLACE ".png" "-golden.png" golden ${image})
  if(device AND EXISTS ${GOLDEN}/vulkan/${golden})
    set(golden vulkan/${golden})
  endif()
  execute_process(COMMAND ${COMPARE} ${FOLDER}/workers0/${image} ${GOLDEN}/${golden} 3
    OUTPUT_VARIABLE compared ERROR_VARIABLE compareError RESULT_VARIABLE same)
  message("${compared}${compareError}")
  if(NOT same EQUAL 0)
    message(FATAL_ERROR "${image} differs from ${golden}")
  endif()
endforeach()
