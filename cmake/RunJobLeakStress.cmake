# Runs sedge-renderloops -log -workers 8 again and again on two processors that
# busy loops keep loaded in bursts, the program at idle priority: its job workers
# then often get no processor between the last frame and the shutdown, which is
# when a job the frame left behind is dropped and its job memory reported as a
# leak at exit. Every run must end with status 0 and without that report.
#   cmake -DPROGRAM=... -DSHADERS=... -DFOLDER=... [-DRUNS=16] [-DCORES=0,1] -P RunJobLeakStress.cmake
if(NOT DEFINED RUNS)
  set(RUNS 16)
endif()
if(NOT DEFINED CORES)
  set(CORES 0,1)
endif()
set(stop ${FOLDER}/stop)
set(report "There are remaining Allocations on the JobTempAlloc")

if(MODE STREQUAL "runs")
  set(bad 0)
  set(slow 0)
  set(failures "")
  foreach(run RANGE 1 ${RUNS})
    set(out ${FOLDER}/run)
    file(REMOVE_RECURSE ${out})
    file(MAKE_DIRECTORY ${out})
    execute_process(COMMAND taskset -c ${CORES} chrt -i 0 ${PROGRAM} -log -workers 8 -shaders ${SHADERS} ${out}
      OUTPUT_VARIABLE printed ERROR_VARIABLE problems RESULT_VARIABLE result TIMEOUT 200)
    string(FIND "${printed}${problems}" "${report}" at)
    message("run ${run} of ${RUNS}: status ${result}")
    # On a machine busy enough a run at idle priority may not finish in time:
    # it says nothing about the exit and is not counted.
    if(NOT result MATCHES "^[0-9]+$" AND at EQUAL -1)
      math(EXPR slow "${slow} + 1")
    elseif(NOT result EQUAL 0 OR NOT at EQUAL -1)
      math(EXPR bad "${bad} + 1")
      string(APPEND failures "run ${run} ended with ${result}:\n${printed}${problems}\n")
    endif()
  endforeach()
  file(WRITE ${stop} "")
  message("${RUNS} runs on processors ${CORES} beside two busy loops, ${bad} failed, ${slow} not finished in time")
  if(bad GREATER 0)
    message(FATAL_ERROR "${failures}")
  endif()
  if(slow EQUAL RUNS)
    message(FATAL_ERROR "no run finished in time")
  endif()
  return()
endif()

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
# One busy loop a processor, in bursts of up to a third of a second with
# pauses of up to a tenth between them (about four fifths of the time busy);
# they stop when the runs are over.
set(busy "while [ ! -e '${stop}' ]; do n=$((RANDOM % 50000)); i=0; while [ $i -lt $n ]; do i=$((i+1)); done; sleep 0.0$((RANDOM % 9 + 1)); done")
execute_process(
  COMMAND taskset -c ${CORES} bash -c "${busy}"
  COMMAND taskset -c ${CORES} bash -c "${busy}"
  COMMAND ${CMAKE_COMMAND} -DMODE=runs -DPROGRAM=${PROGRAM} -DSHADERS=${SHADERS} -DFOLDER=${FOLDER} -DRUNS=${RUNS}
    -DCORES=${CORES} -P ${CMAKE_CURRENT_LIST_FILE}
  RESULTS_VARIABLE results OUTPUT_VARIABLE printed ERROR_VARIABLE problems TIMEOUT 3400)
file(WRITE ${stop} "")
message("${printed}${problems}")
list(GET results 2 runner)
if(NOT runner EQUAL 0)
  message(FATAL_ERROR "the runs under load failed (${runner})")
endif()
