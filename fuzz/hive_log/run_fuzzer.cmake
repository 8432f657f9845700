# Runs the replay fuzzer for a bounded time from fresh seeds: dirty hives our writers make, and
# the real hives beside the checkout that come with their logs (unpacked from .xz as needed).
file(REMOVE_RECURSE "${WORK}/seeds" "${WORK}/shared")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/corpus" "${WORK}/shared")
set(shared_args)
if(IS_DIRECTORY "${FIXTURES}/hives")
    file(GLOB files "${FIXTURES}/hives/*")
    foreach(file IN LISTS files)
        get_filename_component(name "${file}" NAME)
        if(name MATCHES "\\.md$")
            continue()
        endif()
        if(name MATCHES "\\.xz$")
            string(REGEX REPLACE "\\.xz$" "" name "${name}")
            execute_process(COMMAND xz -dc "${file}" OUTPUT_FILE "${WORK}/shared/${name}")
        else()
            file(COPY "${file}" DESTINATION "${WORK}/shared")
        endif()
    endforeach()
    set(shared_args "${WORK}/shared")
endif()
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" ${shared_args} COMMAND_ERROR_IS_FATAL ANY)
execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=3000000 -rss_limit_mb=2048
            -dict=${DICTIONARY} -timeout=20 -artifact_prefix=${WORK}/ "${WORK}/corpus"
            "${WORK}/seeds"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the replay fuzzer found a fault; the input is in ${WORK}")
endif()
