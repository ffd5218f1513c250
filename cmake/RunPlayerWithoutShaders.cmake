# Builds the player's data, takes the built-in shaders away and runs the player:
# graphics start-up must fail with its message and the player exit with status 1.
# -DBUILDER, -DPLAYER, -DSOURCE (Data/Player), -DFOLDER (scratch application folder).
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data RESULT_VARIABLE built)
if(NOT built EQUAL 0 OR NOT EXISTS "${FOLDER}/Data/sedge default resources")
  message(FATAL_ERROR "the data builder failed")
endif()
file(REMOVE "${FOLDER}/Data/sedge default resources")
execute_process(COMMAND ${PLAYER} -batchmode -nographics -datafolder ${FOLDER}/Data RESULT_VARIABLE ran
  OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT ran EQUAL 1)
  message(FATAL_ERROR "the player exited with ${ran}:\n${output}")
endif()
if(NOT output MATCHES "InitializePlayerGraphics: the built-in shader Internal-ErrorShader.shader is missing\nPlayerInitEngineGraphics: InitializeEngineGraphics failed\ngfx intialization failed\n")
  message(FATAL_ERROR "the missing error shader was not reported:\n${output}")
endif()
