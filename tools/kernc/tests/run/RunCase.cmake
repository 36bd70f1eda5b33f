# One run case under CTest: the OpenCL runner, then the simulator runner when
# SIM is set, and runcmp between them; with EXPECT also the OpenCL output
# against that file. With SIM_ONLY only the simulator runs and its output is
# checked against EXPECT (cases the OpenCL side gets wrong). With RACE the
# case has a data race: kernc --run must report it. With OCLGRIND the OpenCL
# side also runs under Oclgrind's race detector, which must report a race
# exactly for the RACE cases. Outputs stay in OUT_DIR for a look after a
# failure.
foreach(v CASE NAME OUT_DIR CLRUN RUNCMP)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "RunCase.cmake needs -D${v}=...")
  endif()
endforeach()
file(MAKE_DIRECTORY ${OUT_DIR})
set(ocl ${OUT_DIR}/${NAME}.ocl)
set(sim ${OUT_DIR}/${NAME}.sim)

# The simulator's output against REF; WHAT says what a difference means.
function(sim_matches ref what)
  execute_process(COMMAND ${SIM} --run ${CASE} -o ${sim} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "kernc --run ${CASE} failed (${rc}):\n${err}")
  endif()
  execute_process(COMMAND ${RUNCMP} ${CASE} ${ref} ${sim} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}:\n${err}")
  endif()
endfunction()

if(SIM_ONLY)
  sim_matches(${EXPECT} "simulator output differs from ${EXPECT}")
  return()
endif()

execute_process(COMMAND ${CLRUN} ${CASE} -o ${ocl} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clrun ${CASE} failed (${rc}):\n${err}")
endif()
if(DEFINED EXPECT)
  execute_process(COMMAND ${RUNCMP} ${CASE} ${EXPECT} ${ocl} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "OpenCL output differs from ${EXPECT}:\n${err}")
  endif()
endif()
if(DEFINED OCLGRIND)
  execute_process(COMMAND ${OCLGRIND} --data-races ${CLRUN} ${CASE} -o ${OUT_DIR}/${NAME}.oclgrind
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  string(FIND "${err}" "data race" at)
  if(RACE AND at EQUAL -1)
    message(FATAL_ERROR "Oclgrind finds no data race in ${CASE} (${rc}):\n${err}")
  elseif(NOT RACE AND NOT at EQUAL -1)
    message(FATAL_ERROR "Oclgrind reports a data race in ${CASE}:\n${err}")
  endif()
endif()
if(DEFINED SIM AND RACE)
  execute_process(COMMAND ${SIM} --run ${CASE} -o ${sim} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES
     "kernc: [^\n]*: data race on (local|global) word [0-9]+ between work-items \\([0-9]+,[0-9]+,[0-9]+\\) and \\([0-9]+,[0-9]+,[0-9]+\\), records [0-9]+ and [0-9]+")
    message(FATAL_ERROR "kernc --run ${CASE} does not report the data race (${rc}):\n${err}")
  endif()
elseif(DEFINED SIM)
  sim_matches(${ocl} "simulator and OpenCL disagree")
endif()
