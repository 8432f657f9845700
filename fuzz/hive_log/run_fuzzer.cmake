# Runs the replay fuzzer for a bounded time from fresh seeds: dirty hives our writers make, and
# the real hives beside the checkout that come with their logs (unpacked from .xz as needed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
make_seeds_with_shared_hives("\\.md$")
run_libfuzzer(replay "${WORK}/seeds" 3000000 -dict=${DICTIONARY})
