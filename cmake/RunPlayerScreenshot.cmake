# Runs the player headless with -screenshot and compares the frame it wrote (the
# start scene's board, lit and shadowed) with the golden image.
#   cmake -DPLAYER=... -DCOMPARE=... -DGOLDEN=... -DFOLDER=... -P RunPlayerScreenshot.cmake
file(MAKE_DIRECTORY ${FOLDER})
set(shot ${FOLDER}/board.png)
file(REMOVE ${shot})
execute_process(COMMAND ${PLAYER} -headless -datafolder ${DATA} -screenshot ${shot}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-player -headless -screenshot ended with ${result}")
endif()
if(NOT out MATCHES "Screenshot written to ${shot}\n")
  message(FATAL_ERROR "the player did not say it wrote ${shot}")
endif()
# The start scene loads its second scene from its third frame on: a shot taken once
# that scene woke shows another picture than the board's.
string(FIND "${out}" "Screenshot written to" shotAt)
string(FIND "${out}" "Awake in scene Second" secondAt)
if(NOT secondAt EQUAL -1 AND secondAt LESS shotAt)
  message(FATAL_ERROR "the shot was taken after the second scene replaced the board")
endif()
execute_process(COMMAND ${COMPARE} ${shot} ${GOLDEN} 3 OUTPUT_VARIABLE compared ERROR_VARIABLE compareError
  RESULT_VARIABLE same)
message("${compared}${compareError}")
if(NOT same EQUAL 0)
  message(FATAL_ERROR "the board frame differs from the golden image")
endif()
