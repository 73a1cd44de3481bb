# Runs a libFuzzer target for a CTest test (see CMakeLists.txt here):
#   RUNS=0: every seed in CORPUS and every input in REGRESSIONS, once;
#   else:   fuzzes a fresh copy of CORPUS (the committed seeds stay as they
#           are) for RUNS executions, starting from the regressions too.
# A finding (crash, leak, undefined behaviour, timeout, memory limit) is
# written to WORK/findings and fails the test.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/findings")
if(RUNS EQUAL 0)
  # libFuzzer's first folder is the one it may write to: an empty one here.
  set(inputs "${WORK}/corpus" "${CORPUS}")
else()
  file(COPY "${CORPUS}/" DESTINATION "${WORK}/corpus")
  set(inputs "${WORK}/corpus")
endif()
if(IS_DIRECTORY "${REGRESSIONS}")
  list(APPEND inputs "${REGRESSIONS}")
endif()

execute_process(
  COMMAND "${FUZZER}" ${inputs} -runs=${RUNS} -timeout=10 -rss_limit_mb=2048 ${OPTIONS}
          -print_final_stats=1 "-artifact_prefix=${WORK}/findings/"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); the input is in ${WORK}/findings")
endif()
