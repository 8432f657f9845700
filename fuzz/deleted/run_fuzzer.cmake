# Runs the deleted-record fuzzer for a bounded time from fresh seeds: hives with deletions our
# writer makes, and hives made of the free cells of the real hives beside the checkout (unpacked
# from .xz as needed).
include(${CMAKE_CURRENT_LIST_DIR}/../run_libfuzzer.cmake)
make_seeds_with_shared_hives("\\.LOG|\\.md$")
run_libfuzzer(deleted "${WORK}/seeds" 1100000 -dict=${DICTIONARY})
