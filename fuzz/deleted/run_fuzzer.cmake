# Runs the deleted-record fuzzer for a bounded time from fresh seeds: hives with deletions our
# writer makes, and hives made of the free cells of the real hives beside the checkout (unpacked
# from .xz as needed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
file(REMOVE_RECURSE "${WORK}/seeds" "${WORK}/shared")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/shared")
place_shared_hives("${WORK}/shared" "\\.LOG|\\.md$" found)
set(shared_args)
if(found)
    set(shared_args "${WORK}/shared")
endif()
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" ${shared_args} COMMAND_ERROR_IS_FATAL ANY)
run_libfuzzer(deleted "${WORK}/seeds" 1100000 -dict=${DICTIONARY})
