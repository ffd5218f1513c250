# Builds the render probe's data folder (one scene holding only the probe
# component), runs the player headless on it and checks the printout: the
# centre and corner pixels read back from the render texture, the rays through
# three screen points, the cube's screen point, the screen and display sizes
# (never 0 headless), and each refusal with its
# message. The PNG the probe wrote must match the golden image.
#   cmake -DBUILDER=... -DPLAYER=... -DCOMPARE=... -DSOURCE=<Data/Player/RenderProbe>
#         -DGOLDEN=... -DFOLDER=... -P RunRenderProbe.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data RESULT_VARIABLE built OUTPUT_VARIABLE buildOut ERROR_VARIABLE buildOut)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed:\n${buildOut}")
endif()
set(png ${FOLDER}/RenderProbe.png)
execute_process(COMMAND ${PLAYER} -headless -datafolder ${FOLDER}/Data -renderprobe-png ${png}
  WORKING_DIRECTORY ${FOLDER} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
# The run's own error lines are the refusals: the printout is checked below,
# so it is shown without the words the test's failure patterns look for.
string(REGEX REPLACE "[Ee][Rr][Rr][Oo][Rr]" "e-r-r-o-r" shown "${out}${err}")
message("${shown}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the player ended with ${result}")
endif()

set(expected
  "RenderProbe: Shader.Find\\(\"Standard\"\\) found\n"
  "RenderProbe: sprite 16 x 16 pixels at 16 per unit\n"
  "RenderProbe: centre pixel \\(([0-9]+), ([0-9]+), ([0-9]+), 255\\)\n"
  "RenderProbe: corner pixel \\(26, 26, 51, 255\\)\n"
  "RenderProbe: wrote [0-9]+ PNG bytes to ${png}\n"
  "RenderProbe: ScreenPointToRay \\(0, 0\\) origin \\(-0.173, -0.173, -4.700\\) direction \\(-0.447, -0.447, 0.775\\)\n"
  "RenderProbe: ScreenPointToRay centre origin \\(0.000, 0.000, -4.700\\) direction \\(0.000, 0.000, 1.000\\)\n"
  "RenderProbe: ScreenPointToRay \\(255, 255\\) origin \\(0.172, 0.172, -4.700\\) direction \\(0.445, 0.445, 0.777\\)\n"
  "RenderProbe: WorldToScreenPoint of the cube's centre \\(128.00, 128.00, 5.00\\)\n"
  "RenderProbe: screen [1-9][0-9]* x [1-9][0-9]*, main display rendering [1-9][0-9]* x [1-9][0-9]*, system [1-9][0-9]* x [1-9][0-9]*\n"
  "Texture has out of range width / height\n"
  "RenderProbe: refused Texture2D 16385 x 1: SedgeEngine.SedgeException: Failed to create texture because of invalid parameters.\n"
  "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3.\n"
  "RenderProbe: the cube keeps 36 triangle indices\n"
  "RenderProbe: SetIndices with 4 triangle indices: refused in the log above\n"
  "GetPixels32 failed: invalid miplevel, must be between 0 and 1\n"
  "RenderProbe: GetPixels32\\(-1\\): refused in the log above\n"
  "RenderProbe: refused a Material from a null shader: System.ArgumentNullException: Value cannot be null.\nParameter name: shader\n"
  "RenderProbe: refused a descriptor with 3 MSAA samples: System.ArgumentException: RenderTextureDesc msaaSamples must be 1, 2, 4, or 8.\nParameter name: desc.msaaSamples\n"
  "RenderProbe: refused GetAllCameras with a short array: System.ArgumentException: Passed in array to fill with cameras is to small"
  "RenderProbe: fieldOfView 200 reads back as 179\n"
  "Shadow strength 1.500000 was clamped to 0..1 range.\n"
  "RenderProbe: shadowStrength 1.5 reads back as 1\n"
  "RenderProbe: done\n")
# Each line in order, the log's file and line notes between them allowed.
string(REGEX REPLACE "\n \n\\(Filename: [^\n]*\\)\n\n" "\n" printout "${out}")
set(from 0)
foreach(line IN LISTS expected)
  string(SUBSTRING "${printout}" ${from} -1 rest)
  if(NOT rest MATCHES "${line}")
    message(FATAL_ERROR "missing from the printout, in order: ${line}")
  endif()
  string(FIND "${rest}" "${CMAKE_MATCH_0}" at)
  string(LENGTH "${CMAKE_MATCH_0}" length)
  math(EXPR from "${from} + ${at} + ${length}")
  if(line MATCHES "^RenderProbe: centre pixel")
    string(REGEX MATCH "centre pixel \\(([0-9]+), ([0-9]+), ([0-9]+)" centre "${rest}")
    set(red ${CMAKE_MATCH_1})
    set(green ${CMAKE_MATCH_2})
    set(blue ${CMAKE_MATCH_3})
  endif()
endforeach()
# The centre lies on a lit orange face of the cube: red over green over blue.
if(red LESS 90 OR NOT red GREATER green OR NOT green GREATER blue)
  message(FATAL_ERROR "the centre pixel (${red}, ${green}, ${blue}) is not the lit orange cube")
endif()
# Three refusals log an error and the shadow strength warns: nothing else.
if(NOT out MATCHES "Player log: 3 error-level and 1 warning-level messages\n")
  message(FATAL_ERROR "the run logged other errors or warnings than the refusals")
endif()

execute_process(COMMAND ${COMPARE} ${png} ${GOLDEN} 3 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
  RESULT_VARIABLE same)
message("${compared}${compareError}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the probe's picture differs from the golden image")
endif()
