# The side-by-side benchmarks against a peer engine (Benchmarks/Peers/run.sh):
# their data folder, built by the data builder from Data/Peers, which the player
# runs with "-peerbench NAME"; and a cheap check that the Sedge side starts.
# The scenes' script classes, in the player and in the data builder (which
# fills their fields from the scene sources).
sedge_library(SedgePeerBench
  DIRS Data/Peers/Scripts
  LIBS SedgeScriptAPI SedgeScriptRuntime SedgePlayer SedgeParticleSystem SedgeUIFramework SedgeCore)
target_link_libraries(sedge-player PRIVATE SedgePeerBench)
target_link_libraries(SedgeDataBuilder PUBLIC SedgePeerBench)

set(SEDGE_PEERS_DATA ${CMAKE_BINARY_DIR}/Peers/Data)
file(GLOB_RECURSE SEDGE_PEERS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/Data/Peers/*.txt
  ${CMAKE_SOURCE_DIR}/Data/Peers/*.scene ${CMAKE_SOURCE_DIR}/Data/Peers/*.png ${CMAKE_SOURCE_DIR}/Data/Player/boot.config
  ${CMAKE_SOURCE_DIR}/Data/Shaders/*.shader ${CMAKE_SOURCE_DIR}/Data/Shaders/*.glsl ${CMAKE_SOURCE_DIR}/Data/Shaders/*.compute)
add_custom_command(OUTPUT ${SEDGE_PEERS_DATA}/globalgamemanagers
  COMMAND sedge-databuilder ${CMAKE_SOURCE_DIR}/Data/Peers ${SEDGE_PEERS_DATA}
  DEPENDS sedge-databuilder ${SEDGE_PEERS_SOURCES}
  COMMENT "Building the peer benchmarks' data folder")
add_custom_target(sedge-peers-data ALL DEPENDS ${SEDGE_PEERS_DATA}/globalgamemanagers)

if(SEDGE_BUILD_TESTS)
  # Not a timed test: the empty-frame workload's Sedge side starts, measures and quits.
  add_test(NAME peers_sedge_side COMMAND sedge-player -batchmode -nographics -fixedstep 0.016666668 -datafolder ${SEDGE_PEERS_DATA}
    -peerbench empty-frame)
  set_tests_properties(peers_sedge_side PROPERTIES LABELS "player"
    ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testtmp/peers/data;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/testtmp/peers/cache;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testtmp/peers/config"
    PASS_REGULAR_EXPRESSION "PeerBench: value [0-9]"
    FAIL_REGULAR_EXPRESSION "[Ll]eak|ERROR|[^_]error|[Ww]arning|Player log:")
  # The window rows' Sedge sides on the null device: the UI row's controls and
  # their texts, the particle row's full cloud (as many alive as the peer's) and
  # the skinned row's characters (the data builder's skinned mesh, every clone
  # posed by its clip). The full cloud is 10,000 give or take the particle or two
  # whose lives end within the noted frame's step.
  foreach(case "ui=PeerBench: value [0-9]" "particles=PeerBench: note (99[89][0-9]|10000) live particles"
      "skinned=PeerBench: note 100 characters of 408 vertices and 17 bones.*PeerBench: note 100 of 100 characters posed")
    string(REPLACE "=" ";" case "${case}")
    list(GET case 0 workload)
    list(GET case 1 expected)
    add_test(NAME peers_sedge_${workload} COMMAND sedge-player -batchmode -nographics -fixedstep 0.016666668
      -datafolder ${SEDGE_PEERS_DATA} -peerbench ${workload})
    set_tests_properties(peers_sedge_${workload} PROPERTIES LABELS "player"
      ENVIRONMENT "XDG_DATA_HOME=${CMAKE_BINARY_DIR}/testtmp/peers-${workload}/data;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/testtmp/peers-${workload}/cache;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/testtmp/peers-${workload}/config"
      PASS_REGULAR_EXPRESSION "${expected}"
      FAIL_REGULAR_EXPRESSION "[Ll]eak|ERROR|[^_]error|[Ww]arning|Player log:")
  endforeach()
  add_test(NAME peers_script_syntax COMMAND bash -n ${CMAKE_SOURCE_DIR}/Benchmarks/Peers/run.sh)
  set_tests_properties(peers_script_syntax PROPERTIES LABELS "player")
endif()

# The scene-load workload's Sedge side: a bench program that writes its scene
# through the engine's own writer and loads it as a scene.
if(SEDGE_BUILD_BENCHMARKS)
  add_executable(BenchPeerSceneLoad Benchmarks/Peers/PeerSceneLoad.cpp)
  target_link_libraries(BenchPeerSceneLoad PRIVATE SedgeSerialization SedgeScripting SedgeScriptAPI SedgeGraphics
    SedgeObjectModel SedgeScriptRuntime SedgeMath SedgeCore)
  set_target_properties(BenchPeerSceneLoad PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Benchmarks)
endif()
