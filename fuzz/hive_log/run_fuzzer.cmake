# Runs the replay fuzzer for a bounded time from fresh seeds: dirty hives our writers make, and
# the real hives beside the checkout that come with their logs (unpacked from .xz as needed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
file(REMOVE_RECURSE "${WORK}/seeds" "${WORK}/shared")
file(MAKE_DIRECTORY "${WORK}/seeds" "${WORK}/shared")
place_shared_hives("${WORK}/shared" "\\.md$" found)
set(shared_args)
if(found)
    set(shared_args "${WORK}/shared")
endif()
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" ${shared_args} COMMAND_ERROR_IS_FATAL ANY)
run_libfuzzer(replay "${WORK}/seeds" 3000000 -dict=${DICTIONARY})
