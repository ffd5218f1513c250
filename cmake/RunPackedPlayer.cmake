# Builds the player's data packed into "data.sedge3d" and runs the player on it.
# -DBUILDER, -DPLAYER, -DSOURCE (Data/Player), -DFOLDER (scratch application folder;
# the data goes to its "Data" folder, as in the bundle).
file(REMOVE_RECURSE ${FOLDER})
execute_process(COMMAND ${BUILDER} ${SOURCE} ${FOLDER}/Data --pack RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "the data builder failed")
endif()
if(EXISTS ${FOLDER}/Data/globalgamemanagers OR NOT EXISTS ${FOLDER}/Data/data.sedge3d)
  message(FATAL_ERROR "the data folder is not packed")
endif()
# A relative data folder is taken from the working folder.
execute_process(COMMAND ${PLAYER} -batchmode -nographics -datafolder Data WORKING_DIRECTORY ${FOLDER} RESULT_VARIABLE ran)
if(NOT ran EQUAL 0)
  message(FATAL_ERROR "the player exited with ${ran}")
endif()
