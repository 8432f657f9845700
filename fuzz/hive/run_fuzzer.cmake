# Runs the hive fuzzer for a bounded time from fresh seeds: the hand-made hives, and the real
# hives beside the checkout when they are there (unpacked from .xz as needed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
file(REMOVE_RECURSE "${WORK}/seeds")
file(MAKE_DIRECTORY "${WORK}/seeds")
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" COMMAND_ERROR_IS_FATAL ANY)
place_shared_hives("${WORK}/seeds" "\\.LOG|\\.md$" found)
run_libfuzzer(hive "${WORK}/seeds" 4500000 -dict=${DICTIONARY})
