# Runs FUZZER for SECONDS over WORK/corpus and a folder of seeds; a fault fails the test, naming
# where libFuzzer left the input. Options after the seeds' folder go to libFuzzer.
function(run_libfuzzer what seeds max_len)
    file(MAKE_DIRECTORY "${WORK}/corpus")
    # libFuzzer runs an input that frees less than it allocates once more to look for a leak,
    # even when AddressSanitizer is told to report none: twice the time for nothing.
    set(leaks)
    if("$ENV{ASAN_OPTIONS}" MATCHES "(^|:)detect_leaks=0")
        set(leaks -detect_leaks=0)
    endif()
    execute_process(
        COMMAND "${FUZZER}" -max_total_time=${SECONDS} -max_len=${max_len} -rss_limit_mb=2048
                -timeout=20 ${leaks} ${ARGN} -artifact_prefix=${WORK}/ "${WORK}/corpus" "${seeds}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "the ${what} fuzzer found a fault; the input is in ${WORK}")
    endif()
endfunction()

# Puts the real hives beside the checkout (FIXTURES/hives) into DEST, unpacked from .xz, but for
# those whose names match SKIP; sets FOUND in the caller to whether there were any.
function(place_shared_hives dest skip found)
    set(${found} FALSE PARENT_SCOPE)
    if(NOT IS_DIRECTORY "${FIXTURES}/hives")
        return()
    endif()
    file(GLOB files "${FIXTURES}/hives/*")
    foreach(file IN LISTS files)
        get_filename_component(name "${file}" NAME)
        if(name MATCHES "${skip}")
            continue()
        endif()
        if(name MATCHES "\\.xz$")
            string(REGEX REPLACE "\\.xz$" "" name "${name}")
            execute_process(COMMAND xz -dc "${file}" OUTPUT_FILE "${dest}/${name}")
        else()
            file(COPY "${file}" DESTINATION "${dest}")
        endif()
    endforeach()
    set(${found} TRUE PARENT_SCOPE)
endfunction()

# Fresh seeds in WORK/seeds made by MAKE_SEEDS, given WORK/shared holding the real hives beside
# the checkout (but those whose names match SKIP) when there are any.
function(make_seeds_with_shared_hives skip)
    file(REMOVE_RECURSE "${WORK}/seeds" "${WORK}/shared")
    file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/shared")
    place_shared_hives("${WORK}/shared" "${skip}" found)
    set(shared_args)
    if(found)
        set(shared_args "${WORK}/shared")
    endif()
    execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" ${shared_args}
        COMMAND_ERROR_IS_FATAL ANY)
endfunction()
