# Runs the hive fuzzer for a bounded time from fresh seeds: the hand-made hives, and the real
# hives beside the checkout when they are there (unpacked from .xz as needed).
file(REMOVE_RECURSE "${WORK}/seeds")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/corpus")
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" COMMAND_ERROR_IS_FATAL ANY)
if(IS_DIRECTORY "${FIXTURES}/hives")
    file(GLOB hives "${FIXTURES}/hives/*")
    foreach(hive IN LISTS hives)
        get_filename_component(name "${hive}" NAME)
        if(name MATCHES "\\.LOG|\\.md$")
            continue()
        endif()
        if(name MATCHES "\\.xz$")
            string(REGEX REPLACE "\\.xz$" "" name "${name}")
            execute_process(COMMAND xz -dc "${hive}" OUTPUT_FILE "${WORK}/seeds/${name}")
        else()
            file(COPY "${hive}" DESTINATION "${WORK}/seeds")
        endif()
    endforeach()
endif()
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=4500000 -rss_limit_mb=2048
            -dict=${DICTIONARY}
            -timeout=20 -artifact_prefix=${WORK}/ "${WORK}/corpus" "${WORK}/seeds"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the hive fuzzer found a fault; the input is in ${WORK}")
endif()
