# Runs the security descriptor fuzzer for a bounded time from fresh seeds.
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
file(REMOVE_RECURSE "${WORK}/seeds")
file(MAKE_DIRECTORY "${WORK}/seeds")
execute_process(COMMAND "${MAKE_SEEDS}" "${WORK}/seeds" COMMAND_ERROR_IS_FATAL ANY)
run_libfuzzer(security "${WORK}/seeds" 4096)
