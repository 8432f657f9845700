# Runs the export fuzzer for a bounded time from the seeds kept in the repository.
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=65536 -rss_limit_mb=2048
            -timeout=20 -artifact_prefix=${WORK}/ "${WORK}/corpus" "${SEEDS}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the export fuzzer found a fault; the input is in ${WORK}")
endif()
