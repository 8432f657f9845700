#pragma once

#include <QByteArray>
#include <vector>

namespace quernix::bench {

// Runs `quernix export SOURCE` and `quernix find` of a string that occurs nowhere over SOURCE,
// each as a process of its own with its start-up, and prints their times and peak memory beside
// the targets and the peers over the same bytes, each the median of paired runs:
// - export at 200 MB a second or more within 1.2 times the memory of opening SOURCE alone
//   (measured as an export of the empty HKEY_DYN_DATA, which opens the sources as any command
//   does and writes next to nothing); export --utf8 at least as fast as UTF-16;
// - find within `findTarget` times `grep -ci` over `files` (the bytes SOURCE is made of), and
//   with --match-case beside `grep -c`; its peak memory within 1.2 times export's;
// - on one core (taskset), find within 1.2 times export.
// QUERNIX_BENCH_PROGRAM in the environment names another build to measure instead of `program`.
void printCommandFigures(QByteArray program, const QByteArray& source,
                         const std::vector<QByteArray>& files, double findTarget);

} // namespace quernix::bench
