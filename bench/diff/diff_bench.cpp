// Usage: diff_bench [fixture-prefix-dir]
// Builds two large prefixes (the benchmarks' 117 MB one, and a copy with 1,000 scattered values
// changed), then measures `quernix diff` of them as a process of its own, start-up included, its
// peak memory beside that of opening the two sources alone, and how the comparison's cost grows
// with the number of keys.
#include "child_run.h"
#include "registry/diff/tree_diff.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/bulk_prefix.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <vector>

using namespace quernix;
using bench::ChildRun;
using Clock = std::chrono::steady_clock;

namespace {

// Also the least number of usable value lines a system.reg must have, or writeChanged gives up.
constexpr int Changes = 1000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A value line that stands on a line of its own (no continuation before or after it).
bool isWholeValueLine(const QByteArray& line, bool afterContinuation) {
    return !afterContinuation && line.startsWith('"') && line.contains("\"=") &&
           !line.endsWith('\\');
}

// A copy of the system.reg at `in` with `changes` value lines, spread evenly through it, given
// other data.
bool writeChanged(const QString& in, const QString& out, int changes) {
    QFile source(in);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    // A final newline leaves an empty last element, which lets the writing loop below restore it.
    QList<QByteArray> lines = source.readAll().split('\n');
    std::vector<qsizetype> candidates;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isWholeValueLine(lines[i], i > 0 && lines[i - 1].endsWith('\\')))
            candidates.push_back(i);
    // Fewer candidates than changes would make the step 0 and rewrite the first one every time.
    if (candidates.size() < static_cast<std::size_t>(changes))
        return false;
    // Rounded down, so the last index stays in range: 2500 candidates and 1000 changes give step 2
    // and indices 0 to 1998.
    const std::size_t step = candidates.size() / static_cast<std::size_t>(changes);
    for (int n = 0; n < changes; ++n) {
        QByteArray& line = lines[candidates[static_cast<std::size_t>(n) * step]];
        // Keeps the line through the equals sign and replaces the rest: for n = 7, "A"="x" becomes
        // "A"="changed 7". The number makes each new text different.
        line = line.left(line.indexOf("\"=") + 2) + "\"changed " + QByteArray::number(n) + '"';
    }
    QFile target(out);
    if (!target.open(QIODevice::WriteOnly))
        return false;
    // Newlines go between the lines and not after the last, so apart from the changed values the
    // copy matches its source.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (target.write(lines[i]) < 0 || (i + 1 < lines.size() && !target.putChar('\n')))
            return false;
    return true;
}

// A prefix of `copies` bulk copies at `dir`, and its changed twin at `dir`-changed.
bool makePair(const QString& fixture, const QString& dir, int copies) {
    const QString changed = dir + QStringLiteral("-changed");
    // Both prefixes get the same two user files, so the differences are confined to system.reg.
    for (const QString& prefix : {dir, changed}) {
        QDir().mkpath(prefix);
        // QFile::copy does not overwrite, so each pair needs a folder name not used before.
        for (const char* name : {"user.reg", "userdef.reg"})
            if (!QFile::copy(fixture + u'/' + QLatin1String(name),
                             prefix + u'/' + QLatin1String(name)))
                return false;
    }
    // The twin is derived from the bulk file, so that file has to be written first.
    return testing::writeBulkSystem(fixture + "/system.reg", dir + "/system.reg", copies) &&
           writeChanged(dir + "/system.reg", changed + "/system.reg", Changes);
}

// Counts the lines that open with a bracket, one line in memory at a time; a file that cannot be
// opened counts as 0.
std::size_t keyLines(const QString& systemReg) {
    QFile file(systemReg);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    std::size_t keys = 0;
    while (!file.atEnd())
        keys += file.readLine().startsWith('[') ? 1 : 0;
    return keys;
}

// Drops the output and counts its bytes, so that the timing of the comparison includes no disk
// writes.
class NullSink : public regfile::OutputSink {
public:
    void write(const char*, std::size_t size) override { bytes += size; }
    std::size_t bytes = 0;
};

} // namespace

int main(int argc, char** argv) {
    // Having no fixture is not a failure: the benchmark ends with status 0.
    const auto found = testing::benchmarkPrefix(argc, argv);
    if (!found)
        return 0;
    const QString fixture = *found;
    // Removes the folder and the prefixes in it when main returns, on the early returns too.
    QTemporaryDir dir;
    const QString old = dir.filePath("old");
    if (!makePair(fixture, old, 60)) {
        std::printf("cannot write the large prefixes in %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QByteArray now = QFile::encodeName(old + QStringLiteral("-changed"));
    const double fileMb = static_cast<double>(QFileInfo(old + "/system.reg").size()) / 1e6;
    std::printf("two prefixes: system.reg %.1f MB each, %zu key lines, %d values changed "
                "(page cache warm)\n",
                fileMb, keyLines(old + "/system.reg"), Changes);

    const QByteArray program = QUERNIX_PROGRAM;
    const QByteArray err = QFile::encodeName(dir.filePath("err.txt"));
    // Standard output to /dev/null, standard error (the summary) to `err`.
    const auto measure = [&](const std::vector<QByteArray>& args) {
        return bench::runChild(args, "/dev/null", nullptr, err.constData());
    };
    const std::vector<QByteArray> diff{program, "diff", QFile::encodeName(old), now};
    // The same program and prefixes with the comparison confined to one root, so that the peak
    // stands for opening the sources.
    const std::vector<QByteArray> openOnly{
        program, "diff", "--key", "HKEY_DYN_DATA", QFile::encodeName(old), now};
    measure(diff); // warms the page cache
    std::vector<double> times;
    long peak = 0;
    int status = -1;
    for (int run = 0; run < 5; ++run) {
        const ChildRun ran = measure(diff);
        times.push_back(ran.ms);
        // The largest peak of the runs is kept, while the exit status is that of the last run.
        peak = std::max(peak, ran.peakKiB);
        status = WEXITSTATUS(ran.status);
    }
    // Once sorted, the five times give the minimum at index 0, the median at 5 / 2 = 2 and the
    // maximum at the end.
    std::sort(times.begin(), times.end());
    QFile summary(QString::fromLocal8Bit(err));
    summary.open(QIODevice::ReadOnly);
    std::printf("quernix diff OLD NEW: min %.0f ms, median %.0f ms, max %.0f ms over %zu runs "
                "(target 1500 ms), exit status %d\n  %s",
                times.front(), times[times.size() / 2], times.back(), times.size(), status,
                summary.readAll().constData());
    long openPeak = 0;
    // The largest of the runs here as well, so the ratio compares peak with peak.
    for (int run = 0; run < 3; ++run)
        openPeak = std::max(openPeak, measure(openOnly).peakKiB);
    std::printf("peak memory: diff %.1f MB; opening the two sources alone (diff --key "
                "HKEY_DYN_DATA) %.1f MB; ratio %.2f (target 1.00 or less, within measuring "
                "noise)\n",
                peak / 1e3, openPeak / 1e3, static_cast<double>(peak) / openPeak);

    std::printf("comparison alone, both sources open, by size (1,000 values changed in each):\n");
    // Each size is about twice the one before, so a linear cost shows as doubling times and a
    // steady figure per key.
    for (const int copies : {7, 15, 30, 60}) {
        const QString base = dir.filePath(QStringLiteral("linear%1").arg(copies));
        if (!makePair(fixture, base, copies))
            return 1;
        // Opened once, outside the timed part, and shared by the five runs. Whatever a source
        // reads at first use falls on the first run, which the fastest of five can leave out.
        const Roots before = wine::openPrefix(base, {});
        const Roots after = wine::openPrefix(base + QStringLiteral("-changed"), {});
        std::vector<double> runs;
        diff::Summary counted;
        for (int run = 0; run < 5; ++run) {
            // A new sink and writer each time, so every run produces one complete output from
            // header to finish.
            NullSink sink;
            regfile::RegWriter writer(sink, regfile::ExportEncoding::Utf16);
            const auto start = Clock::now();
            writer.header();
            // The counts are replaced on each run, not added up, so the figure printed below is
            // that of one comparison.
            counted = diff::writeDifference(before, after, {}, writer, {});
            writer.finish();
            runs.push_back(millisecondsSince(start));
        }
        std::sort(runs.begin(), runs.end());
        // The divisor for the cost per key: 120 ms over 400,000 key lines is 120 * 1e6 / 400,000 =
        // 300 ns.
        const std::size_t keys = keyLines(base + "/system.reg");
        // The fastest of five: the machine's other work only ever adds.
        std::printf("  %2d copies, %8zu key lines: %7.1f ms (fastest of 5), %5.0f ns per key, "
                    "%zu values changed\n",
                    copies, keys, runs.front(), runs.front() * 1e6 / static_cast<double>(keys),
                    counted.values.changed);
        // Removed before the next size is built, so at most one such pair lies beside the large
        // one. The sources are still open here; on Linux a mapped file stays readable after its
        // name is gone.
        QDir(base).removeRecursively();
        QDir(base + QStringLiteral("-changed")).removeRecursively();
    }
    return 0;
}
