# Runs sedge-uidemo: the scene the data builder makes from Data/UI is drawn into
# ui.png, and the printed places show the layout ran: three buttons, the toggle
# and the slider stacked 10 apart, and the scroll view's content grown to its
# 50 rows of 20 with gaps of 2.
#   cmake -DPROGRAM=... -DSOURCE=... -DSHADERS=... -DFOLDER=... -P RunUIDemo.cmake
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${PROGRAM} -source ${SOURCE} -shaders ${SHADERS} ${FOLDER}/ui.png
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-uidemo ended with ${result}")
endif()
foreach(line
    "Written [^\n]*/ui.png"
    "Options label: glyphs with open counters[^\n]*"
    "Button1: x 40 y 40, 160 x 30\nButton2: x 40 y 80, 160 x 30\nButton3: x 40 y 120, 160 x 30"
    "Toggle: x 40 y 160, 160 x 20\nSlider: x 40 y 190, 160 x 20"
    "ScrollView: x 460 y 40, 300 x 400"
    "Content: x [0-9]+ y 40, [0-9]+ x 1098"
    "Row2: x [0-9]+ y 62, [0-9]+ x 20")
  if(NOT out MATCHES "${line}\n")
    message(FATAL_ERROR "the printout lacks the line '${line}'")
  endif()
endforeach()
