# Runs the export fuzzer for a bounded time from the seeds kept in the repository.
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
run_libfuzzer(export "${SEEDS}" 65536)
