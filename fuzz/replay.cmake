# Runs a replay over its corpus with a folder of its own as TMPDIR, and fails
# when the run fails or leaves anything in that folder.
#   cmake -DBIN=... -DCORPUS=... -DTMP=... -P replay.cmake
file(REMOVE_RECURSE "${TMP}")
file(MAKE_DIRECTORY "${TMP}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env "TMPDIR=${TMP}" "${BIN}" "${CORPUS}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${BIN} ended with ${rc}")
endif()
file(GLOB left "${TMP}/*")
if(left)
  message(FATAL_ERROR "${BIN} left files behind: ${left}")
endif()
file(REMOVE_RECURSE "${TMP}")
