# Runs sedge-uidemo: the scene the data builder makes from Data/UI is drawn into
# ui.png, and the printed places show the layout ran: three buttons, the toggle,
# the slider and the number field stacked 10 apart, the scroll view's content
# grown to its 50 rows of 20 with gaps of 2, its scrollbar on its right edge.
# Then the scripted pointer run prints its callbacks in order and checks the
# pixels of the end state it draws into ui-after.png. WINDOW=1 plays the same run
# through an SDL2 window.
#   cmake -DPROGRAM=... -DSOURCE=... -DSHADERS=... -DFOLDER=... [-DWINDOW=1] -P RunUIDemo.cmake
file(MAKE_DIRECTORY ${FOLDER})
set(mode)
if(WINDOW)
  set(mode -window -run)
endif()
execute_process(COMMAND ${PROGRAM} -source ${SOURCE} -shaders ${SHADERS} ${mode} ${FOLDER}/ui.png
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
message("${out}${err}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "sedge-uidemo ended with ${result}")
endif()
set(run
  "-- click the second button\nButton2 enter\nButton2 down\nButton2 up\nButton2 onClick\nButton2 click\nButton2 exit\n"
  "-- switch the toggle\nToggle onValueChanged on\n"
  "-- drag the slider's handle from 0.25 to 0.75\nSlider onValueChanged 0.75\n"
  "-- drag the scroll view past its end\nScrollbar onValueChanged [0-9.]+ to 0.00 \\([0-9]+ calls\\)\n"
  "ScrollView: content [1-9][0-9]* px past its end \\(rubber band\\)\n(Scrollbar onValueChanged [^\n]*\n)?"
  "ScrollView: content 0 px past its end after the spring back, scrollbar value 0.00\n"
  "-- type \"12a4\" into the number field, then Escape\nField onValueChanged \"124\"\nField shows \"124\"\n"
  "Field onValueChanged \"\"\nField onEndEdit \"\"\nField shows \"\"\n"
  "Written [^\n]*/ui-after.png\n"
  "end state: the toggle's check mark is shown\nend state: the slider's fill reaches past the middle\n"
  "end state: the slider's track is bare right of the handle\n"
  "end state: the scrollbar's thumb stands at the bottom of its bar\nend state: the scrollbar's bar is bare at its top\n"
  "end state: the scroll view's rows moved with its content[^\n]*\n")
# The run's lines follow each other exactly, in this order.
string(JOIN "" order ${run})
if(NOT out MATCHES "${order}")
  message(FATAL_ERROR "the printout lacks the run's lines in order:\n${order}")
endif()
if(NOT WINDOW)
  set(lines
    "Written [^\n]*/ui.png\n"
    "Button1: x 40 y 40, 160 x 30\nButton2: x 40 y 80, 160 x 30\nButton3: x 40 y 120, 160 x 30\n"
    "Toggle: x 40 y 160, 160 x 20\nSlider: x 40 y 190, 160 x 20\nField: x 40 y 220, 160 x 30\n"
    "ScrollView: x 460 y 40, 300 x 400\n"
    "Content: x [0-9]+ y 40, [0-9]+ x 1098\n"
    "Row2: x [0-9]+ y 62, [0-9]+ x 20\n"
    "Scrollbar: x 740 y 40, 20 x 400\n"
    "Options label: glyphs with open counters[^\n]*\n")
  foreach(line ${lines})
    if(NOT out MATCHES "${line}")
      message(FATAL_ERROR "the printout lacks the lines '${line}'")
    endif()
  endforeach()
endif()
