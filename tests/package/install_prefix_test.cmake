# `cmake --install BUILD --prefix DIR`: the manual page names the sample where the installed
# program reads it, below DIR, whatever prefix the build was configured with.
set(prefix "${SCRATCH}/prefix with space")
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${prefix}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
file(READ "${prefix}/share/man/man1/quernix.1" page)
string(FIND "${page}" ".I ${prefix}/share/quernix/sample\n" at)
if(at LESS 0 OR NOT EXISTS "${prefix}/share/quernix/sample/system.reg")
    message(FATAL_ERROR "the page's FILES do not name ${prefix}/share/quernix/sample")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
