# Builds the player's data packed into "data.sedge3d" and runs the player on it.
# -DBUILDER, -DPLAYER, -DSOURCE (Data/Player), -DFOLDER (scratch data folder).
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER} --pack RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed")
endif()
if(EXISTS ${FOLDER}/globalgamemanagers OR NOT EXISTS ${FOLDER}/data.sedge3d)
  message(FATAL_ERROR "the data folder is not packed")
endif()
execute_process(COMMAND ${PLAYER} -batchmode -datafolder ${FOLDER} RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the player exited with ${ran}")
endif()
