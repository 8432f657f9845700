/*
 * Prints how export and find perform on one source, as ratios to opening it alone, to each other
 * and to grep over the same files. Commands to be compared go together into one helper that runs
 * them in turn and returns one summary for each, in the order given, so the printing code picks
 * results by index. The last group repeats the main commands pinned to a single CPU.
 */
#include "command_figures.h"

#include "child_run.h"

#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <sys/wait.h>

namespace quernix::bench {
namespace {

constexpr int PairedRuns = 7;
// Must not occur in the source: find and grep then have no match to stop at or print.
const QByteArray Nowhere = "a string that occurs nowhere";

// The median time and peak memory of each program, run in turn PairedRuns times so that the
// load of the machine weighs on each alike.
std::vector<ChildRun> pairedMedians(const std::vector<std::vector<QByteArray>>& commands,
                                    bool counted = false) {
    std::vector<std::vector<ChildRun>> runs(commands.size());
    for (int run = 0; run < PairedRuns; ++run)
        for (std::size_t c = 0; c < commands.size(); ++c)
            runs[c].push_back(counted ? runCounted(commands[c])
                                      : runChild(commands[c], "/dev/null"));
    std::vector<ChildRun> medians;
    for (auto& of : runs) {
        // The middle run by time, index 3 of 7, is kept whole with its status and output size; its
        // peak is then replaced by the highest of the seven, since memory use can vary between
        // runs.
        std::sort(of.begin(), of.end(),
                  [](const ChildRun& a, const ChildRun& b) { return a.ms < b.ms; });
        ChildRun median = of[of.size() / 2];
        median.peakKiB = std::max_element(of.begin(), of.end(), [](const auto& a, const auto& b) {
                             return a.peakKiB < b.peakKiB;
                         })->peakKiB;
        medians.push_back(median);
    }
    return medians;
}

// Works on a copy of `args`, so one prefix such as `pinned` can serve several commands.
std::vector<QByteArray> plus(std::vector<QByteArray> args, const std::vector<QByteArray>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The first CPU this process may run on, for taskset.
QByteArray oneCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The allowed set is asked for because CPU 0 may be outside it, in a container for example,
    // and taskset would then fail.
    sched_getaffinity(0, sizeof(set), &set);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            return QByteArray::number(cpu);
    return "0";
}

double mbOf(const ChildRun& run) {
    return double(run.peakKiB) / 1024;
}

} // namespace

void printCommandFigures(QByteArray program, const QByteArray& source,
                         const std::vector<QByteArray>& files, double findTarget) {
    // The environment variable replaces the program passed in, so another build can be measured
    // without changing the caller.
    if (const QByteArray other = qgetenv("QUERNIX_BENCH_PROGRAM"); !other.isEmpty())
        program = other;
    std::printf("  program: %s\n", program.constData());
    // Exporting one small root stands for opening alone. It runs once, not as a median, and its
    // peak is the divisor for the export's memory target.
    const ChildRun open =
        runChild({program, "export", "--key", "HKEY_DYN_DATA", source}, "/dev/null");
    std::printf("  open alone as a process: %.0f ms, peak %.1f MB\n", open.ms, mbOf(open));

    // Both are read through a pipe, so outputBytes is filled in; index 0 is UTF-16 and index 1
    // UTF-8.
    const auto exports =
        pairedMedians({{program, "export", source}, {program, "export", "--utf8", source}}, true);
    // Millions of bytes; divided by seconds below, 300 MB in 1500 ms prints as 200 MB/s.
    const double mb = double(exports[0].outputBytes) / 1e6;
    std::printf("  quernix export (UTF-16, read through a pipe): %.1f MB in %.0f ms = %.0f MB/s "
                "(target >= 200), peak %.1f MB = %.2f x opening alone (target <= 1.2), "
                "status %d\n",
                mb, exports[0].ms, mb / (exports[0].ms / 1000), mbOf(exports[0]),
                double(exports[0].peakKiB) / double(open.peakKiB), WEXITSTATUS(exports[0].status));
    std::printf("  quernix export --utf8: %.1f MB in %.0f ms = %.2f x UTF-16's time (target <= "
                "1), peak %.1f MB\n",
                double(exports[1].outputBytes) / 1e6, exports[1].ms, exports[1].ms / exports[0].ms,
                mbOf(exports[1]));

    // The order matters to the two prints below: 0 and 1 are the pair that ignores case, 2 and 3
    // the pair that matches it.
    const auto finds = pairedMedians({plus({"grep", "-ci", Nowhere}, files),
                                      {program, "find", Nowhere, source},
                                      plus({"grep", "-c", Nowhere}, files),
                                      {program, "find", "--match-case", Nowhere, source}});
    std::printf("  grep -ci over the same files: %.0f ms; quernix find: %.0f ms = %.2f x grep "
                "(target <= %.1f), peak %.1f MB = %.2f x export's (target <= 1.2), status %d "
                "(1: nothing found)\n",
                finds[0].ms, finds[1].ms, finds[1].ms / finds[0].ms, findTarget, mbOf(finds[1]),
                double(finds[1].peakKiB) / double(exports[0].peakKiB),
                WEXITSTATUS(finds[1].status));
    std::printf("  grep -c: %.0f ms; quernix find --match-case: %.0f ms = %.2f x grep\n",
                finds[2].ms, finds[3].ms, finds[3].ms / finds[2].ms);

    // taskset replaces itself with the command, so the time, peak and status measured are those of
    // the command.
    const std::vector<QByteArray> pinned{"taskset", "-c", oneCpu()};
    const auto oneCore = pairedMedians({plus(pinned, {program, "export", source}),
                                        plus(pinned, {program, "find", Nowhere, source}),
                                        plus(plus(pinned, {"grep", "-ci", Nowhere}), files)});
    std::printf("  on one core (taskset -c %s): export %.0f ms, find %.0f ms = %.2f x export "
                "(target <= 1.2), peak %.1f MB; grep -ci %.0f ms\n",
                pinned[2].constData(), oneCore[0].ms, oneCore[1].ms, oneCore[1].ms / oneCore[0].ms,
                mbOf(oneCore[1]), oneCore[2].ms);
    // Sends the figures out at once even when standard output is a file or a pipe, where stdio
    // would hold them back.
    std::fflush(stdout);
}

} // namespace quernix::bench
