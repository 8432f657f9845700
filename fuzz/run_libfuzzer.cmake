# Runs FUZZER for SECONDS over WORK/corpus and a folder of seeds; a fault fails the test, naming
# where libFuzzer left the input. Options after the seeds' folder go to libFuzzer.
function(run_libfuzzer what seeds max_len)
    file(MAKE_DIRECTORY "${WORK}/corpus")
    execute_process(
        COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=${max_len} -rss_limit_mb=2048
                -timeout=20 ${ARGN} -artifact_prefix=${WORK}/ "${WORK}/corpus" "${seeds}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the ${what} fuzzer found a fault; the input is in ${WORK}")
    endif()
endfunction()
