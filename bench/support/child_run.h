#pragma once

#include <QByteArray>
#include <cstdint>
#include <string>
#include <vector>

namespace quernix::bench {

struct ChildRun {
    double ms = 0;
    // User and system time of the child and of every process it waited for (a pipeline's stages).
    double cpuMs = 0;
    long peakKiB = 0;
    int status = -1; // as wait4 gives it; -1 when the program could not be started
    // Bytes the child wrote to standard output, when it was counted.
    std::uint64_t outputBytes = 0;
};

// Runs a program with its input read from `input`, its output sent to `output` and its errors to
// `error` (each optional), timing it and reading its peak memory from the kernel.
ChildRun runChild(const std::vector<QByteArray>& args, const char* output,
                  const char* input = nullptr, const char* error = nullptr);

// The same with standard output read through a pipe and counted, as a reader of a stream would.
ChildRun runCounted(const std::vector<QByteArray>& args, const char* error = nullptr);

// The median of run times.
double median(std::vector<double> times);

// The system's load averages over 1, 5 and 15 minutes, for the figures to say how busy the
// machine was; "unknown" where the system does not tell.
std::string loadAverage();

// The program built with a benchmark, then any others its command line names (older builds,
// say) to time in the same runs.
std::vector<QByteArray> programsToTime(const char* built, int argc, char** argv);

} // namespace quernix::bench
