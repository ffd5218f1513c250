# The game in the player: the player registers the presentation's classes (the
# tables and the play scene), and the engine's own scene run gets a data folder
# of its own, on which the player's engine tests start with -datafolder.
target_link_libraries(sedge-player PRIVATE SedgePresentation)

set(SEDGE_SCENE_RUN_DATA ${CMAKE_BINARY_DIR}/SceneRun/Data)
file(GLOB_RECURSE SEDGE_SCENE_RUN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Data/Player/SceneRun/*.txt
  ${CMAKE_SOURCE_DIR}/Data/Player/Scenes/*.scene ${CMAKE_SOURCE_DIR}/Data/Player/*.config ${CMAKE_SOURCE_DIR}/Data/Player/SceneRun/Textures/*.png
  ${CMAKE_SOURCE_DIR}/Data/Shaders/*.shader ${CMAKE_SOURCE_DIR}/Data/Shaders/*.glsl ${CMAKE_SOURCE_DIR}/Data/Shaders/*.compute)
add_custom_command(OUTPUT ${SEDGE_SCENE_RUN_DATA}/globalgamemanagers
  COMMAND sedge-databuilder ${CMAKE_SOURCE_DIR}/Data/Player/SceneRun ${SEDGE_SCENE_RUN_DATA}
  DEPENDS sedge-databuilder ${SEDGE_SCENE_RUN_SOURCES}
  COMMENT "Building the scene run's data folder")
add_custom_target(sedge-scenerun-data ALL DEPENDS ${SEDGE_SCENE_RUN_DATA}/globalgamemanagers)

if(SEDGE_BUILD_TESTS)
  # The game's own start: first start to the tutorial, a later start skipped by
  # a click to the main menu, fresh XDG folders back to the first start.
  add_test(NAME player_game_start COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerGame.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_game)
  set_tests_properties(player_game_start PROPERTIES LABELS "player;screens"
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "player game runs passed")
  if(SEDGE_XVFB_RUN)
    # The same in the player's window on a virtual X server.
    add_test(NAME player_game_start_window COMMAND ${SEDGE_XVFB_RUN} -a bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerGame.sh
      $<TARGET_FILE:sedge-player> ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_game_window window)
    set_tests_properties(player_game_start_window PROPERTIES LABELS "player;screens"
      ENVIRONMENT "${SEDGE_SHELL_LSAN_ENV};${SEDGE_TSAN_ENV}"
      PASS_REGULAR_EXPRESSION "player game runs passed")
  endif()
  # Matches against the computer at the three levels from the main menu, played
  # with the mouse through the player's input to their result panels and back.
  add_test(NAME player_autoplay COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay)
  set_tests_properties(player_autoplay PROPERTIES LABELS "player;screens" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  # A first start from fresh preferences: the intro, the whole tutorial at its
  # table with the mouse, its result unlocking the menu, then one level from it.
  add_test(NAME player_autoplay_first_start COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_first_start first)
  set_tests_properties(player_autoplay_first_start PROPERTIES LABELS "player;screens" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  # The other modes from the main menu: two players at one device (both sides
  # pressed), the stage map's guided match, and the first stage to its result
  # (a loss retried once) and back to the stage map.
  add_test(NAME player_autoplay_modes COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_modes items=duel,guided,stage1)
  set_tests_properties(player_autoplay_modes PROPERTIES LABELS "player;screens" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  # The screen held to the game: after each move of a match at each level, of
  # the two-player mode and of a stage, the cells, hero tokens, name plates,
  # score rings, scores and counters show the model's values inside the
  # window, and each result panel names both scores.
  add_test(NAME screens_play_consistency COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/screens_play_consistency items=0,1,2,duel,stage1 checked)
  set_tests_properties(screens_play_consistency PROPERTIES LABELS "screens" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  # A match against the computer with every OpenGL ES call checked by the device's
  # validating layer (ranges, mappings, threads, pixel transfers, errors): no report.
  add_test(NAME player_autoplay_validated COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_validated validated items=0 checked)
  set_tests_properties(player_autoplay_validated PROPERTIES LABELS "player;graphics" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  # A match against the computer played on the Vulkan device (validation layers on),
  # with the driver's screen checks after each move and at the result.
  add_test(NAME player_autoplay_vulkan COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh $<TARGET_FILE:sedge-player>
    ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_vulkan vulkan items=0 checked)
  set_tests_properties(player_autoplay_vulkan PROPERTIES LABELS "player;vulkan" TIMEOUT 3600
    ENVIRONMENT "${SEDGE_TSAN_ENV}"
    PASS_REGULAR_EXPRESSION "autoplay runs passed")
  if(SEDGE_XVFB_RUN)
    add_test(NAME player_autoplay_modes_window COMMAND ${SEDGE_XVFB_RUN} -a bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh
      $<TARGET_FILE:sedge-player> ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_modes_window window items=duel,guided,stage1)
    set_tests_properties(player_autoplay_modes_window PROPERTIES LABELS "player;screens" TIMEOUT 3600
      ENVIRONMENT "${SEDGE_SHELL_LSAN_ENV};${SEDGE_TSAN_ENV}"
      PASS_REGULAR_EXPRESSION "autoplay runs passed")
    add_test(NAME player_autoplay_window COMMAND ${SEDGE_XVFB_RUN} -a bash ${CMAKE_SOURCE_DIR}/cmake/RunPlayerAutoplay.sh
      $<TARGET_FILE:sedge-player> ${CMAKE_BINARY_DIR}/Data ${CMAKE_BINARY_DIR}/testtmp/player_autoplay_window window)
    set_tests_properties(player_autoplay_window PROPERTIES LABELS "player;screens" TIMEOUT 3600
      ENVIRONMENT "${SEDGE_SHELL_LSAN_ENV};${SEDGE_TSAN_ENV}"
      PASS_REGULAR_EXPRESSION "autoplay runs passed")
  endif()
endif()

# The game's screens rendered headless and compared with their reference pictures.
add_subdirectory(${CMAKE_SOURCE_DIR}/Tools/Screenshots ${CMAKE_BINARY_DIR}/Tools/Screenshots)
