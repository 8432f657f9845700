# Runs the Wine fuzzer for a bounded time from the hand-made seeds, the regression inputs, the
# sample registry and, when it is beside the checkout, the real Wine prefix.
file(REMOVE_RECURSE "${WORK}/seeds")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/corpus")
file(GLOB seeds "${SEEDS}/*" "${REGRESSIONS}/*.reg" "${REGRESSIONS}/crash-*" "${SAMPLE}/*.reg")
if(IS_DIRECTORY "${FIXTURES}/wine-prefix")
    file(GLOB real "${FIXTURES}/wine-prefix/*.reg")
    list(APPEND seeds ${real})
endif()
set(index 0)
foreach(seed IN LISTS seeds)
    math(EXPR index "${index} + 1")
    get_filename_component(name "${seed}" NAME)
    file(COPY_FILE "${seed}" "${WORK}/seeds/${index}-${name}")
endforeach()
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=65536 -rss_limit_mb=2048
            -timeout=20 -artifact_prefix=${WORK}/ "${WORK}/corpus" "${WORK}/seeds"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the Wine fuzzer found a fault; the input is in ${WORK}")
endif()
