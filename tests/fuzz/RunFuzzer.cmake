# Runs a libFuzzer target for a CTest test (see CMakeLists.txt here):
#   RUNS=0: every seed in CORPUS and every input in REGRESSIONS, once;
#   else:   fuzzes a fresh copy of CORPUS (the committed seeds stay as they
#           are) for RUNS executions, starting from the regressions too.
# What fails (crash, leak, undefined behaviour, timeout, memory limit) is
# written to FINDINGS, which no run ever clears, and fails the test with the
# command that replays it.
set(corpus_copy "${WORK}/corpus-${RUNS}")
file(REMOVE_RECURSE "${corpus_copy}")
file(MAKE_DIRECTORY "${corpus_copy}" "${FINDINGS}")
if(RUNS EQUAL 0)
  # libFuzzer's first folder is the one it may write to: an empty one here.
  set(inputs "${corpus_copy}" "${CORPUS}")
else()
  file(COPY "${CORPUS}/" DESTINATION "${corpus_copy}")
  set(inputs "${corpus_copy}")
endif()
if(IS_DIRECTORY "${REGRESSIONS}")
  list(APPEND inputs "${REGRESSIONS}")
endif()

# FORK: fuzz in libFuzzer's fork mode on two processes, which goes on past an
# input that times out (kept in FINDINGS and counted in the last line, as
# "oom/timeout/crash") but stops at any crash or memory-limit finding: for a
# target whose library is known to loop on some inputs (see open/).
set(mode "")
if(FORK AND NOT RUNS EQUAL 0)
  set(mode -fork=2 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0)
endif()

# What libFuzzer prints goes to a log beside the work folder, which
# scripts/fuzz.sh reads for each target's executions and speed; a failure
# shows its end.
set(log "${WORK}/log-${RUNS}.txt")
string(TIMESTAMP started "%s")
execute_process(
  COMMAND "${FUZZER}" ${inputs} -runs=${RUNS} -timeout=10 -rss_limit_mb=2048 ${mode} ${OPTIONS}
          -print_final_stats=1 "-artifact_prefix=${FINDINGS}/"
  OUTPUT_FILE "${log}" ERROR_FILE "${log}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(STRINGS "${log}" lines)
  list(LENGTH lines count)
  math(EXPR first "${count} - 80")
  if(first LESS 0)
    set(first 0)
  endif()
  list(SUBLIST lines ${first} -1 tail)
  list(JOIN tail "\n" tail)
  message("${tail}")
  # What this run wrote: files modified since it started.
  file(GLOB findings "${FINDINGS}/*")
  set(report "${FUZZER} failed (${status}).")
  set(now "")
  foreach(finding IN LISTS findings)
    file(TIMESTAMP "${finding}" written "%s")
    if(written GREATER_EQUAL started)
      list(APPEND now "${finding}")
      string(APPEND report "\n  finding: ${finding}\n  replay:  ${FUZZER} ${OPTIONS} ${finding}")
    endif()
  endforeach()
  if(NOT now)
    string(APPEND report " It wrote no new input to ${FINDINGS}: an input given to it failed (see above).")
  endif()
  string(APPEND report "\nKeep a finding as a regression once fixed: copy it into ${REGRESSIONS}/ under a name that says what it is.")
  message(FATAL_ERROR "${report}")
endif()
