#include "command_figures.h"

#include "child_run.h"

#include <cstdio>
#include <sys/wait.h>

namespace quernix::bench {

void printCommandFigures(const QByteArray& program, const QByteArray& source) {
    const ChildRun open =
        runChild({program, "export", "--key", "HKEY_DYN_DATA", source}, "/dev/null");
    const ChildRun exported = runCounted({program, "export", source});
    const double mb = double(exported.outputBytes) / 1e6;
    std::printf("  open alone as a process: %.0f ms, peak %.1f MB\n", open.ms,
                double(open.peakKiB) / 1024);
    std::printf("  quernix export (UTF-16, read through a pipe): %.1f MB in %.0f ms = %.0f MB/s "
                "(target >= 200), peak %.1f MB = %.2f x opening alone (target <= 1.2), "
                "status %d\n",
                mb, exported.ms, mb / (exported.ms / 1000), double(exported.peakKiB) / 1024,
                double(exported.peakKiB) / double(open.peakKiB), WEXITSTATUS(exported.status));
    for (int run = 0; run < 3; ++run) {
        const ChildRun found =
            runChild({program, "find", "a string that occurs nowhere", source}, "/dev/null");
        std::printf("  quernix find of a string that occurs nowhere, run %d: %.0f ms (target < "
                    "1000), peak %.1f MB, status %d (1: nothing found)\n",
                    run + 1, found.ms, double(found.peakKiB) / 1024, WEXITSTATUS(found.status));
    }
    std::fflush(stdout);
}

} // namespace quernix::bench
