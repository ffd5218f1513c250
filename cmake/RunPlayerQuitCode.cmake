# Runs the player's scene run with "-quitcode 3": the keeper quits through
# Application.Quit(3) and the process must end with status 3.
execute_process(COMMAND ${PLAYER} -batchmode -nographics -quitcode 3 -datafolder ${DATA} RESULT_VARIABLE ran)
if(NOT ran EQUAL 3)
  message(FATAL_ERROR "the player exited with ${ran}, not with the exit code 3 the script quit with")
endif()
