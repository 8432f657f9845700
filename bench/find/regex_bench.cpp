// Usage: regex_bench [OTHER_QUERNIX...]
// Times `quernix find --data --regex` beside `grep -E` with the same pattern over the same export
// file, in paired runs (each pair run back to back, the median of each side), for the patterns
// that make a backtracking engine blow up (target: within 3 times grep) and for an ordinary one
// over a few megabytes. Each OTHER_QUERNIX (an older build, say) runs in the same pairs.
#include "child_run.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <vector>

using namespace quernix;

namespace {

// Most cases are all process start, which swings from run to run by as much as the run takes.
constexpr int Runs = 51;

struct Case {
    const char* label;
    QByteArray pattern;
    QByteArray exportText;
    double target; // the most times grep's median allowed, or 0 for none
};

QByteArray exportOf(const std::vector<QByteArray>& values) {
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Bench]\r\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += "\"v" + QByteArray::number(qulonglong(i)) + "\"=\"" + values[i] + "\"\r\n";
    return text;
}

// Values as a Wine prefix holds them: paths, library names, numbers in text.
QByteArray ordinaryExport() {
    std::vector<QByteArray> values;
    for (int i = 0; i < 60000; ++i)
        values.push_back("C:\\\\windows\\\\system32\\\\lib" + QByteArray::number(i) +
                         (i % 7 == 0 ? ".dll" : ".exe") + ";builtin,native;" +
                         QByteArray::number(i * 7919));
    return exportOf(values);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<QByteArray> programs = bench::programsToTime(QUERNIX_PROGRAM, argc, argv);
    QTemporaryDir dir;
    const std::vector<Case> cases{
        {"(a+)+$ over 100 values of 30 a's and a b", "(a+)+$",
         exportOf(std::vector<QByteArray>(100, QByteArray(30, 'a') + 'b')), 3},
        {"(a|aa)+$ over the same", "(a|aa)+$",
         exportOf(std::vector<QByteArray>(100, QByteArray(30, 'a') + 'b')), 3},
        {"(.*)*x over a list of libraries", "(.*)*x",
         exportOf({"winex11.drv;winemac.drv;user32;gdi32;advapi32;kernel32"}), 3},
        {"(a|a)+b$ over 20,000 a's and a b", "(a|a)+b$", exportOf({QByteArray(20000, 'a') + 'b'}),
         3},
        {"an ordinary \\.dll; over 60,000 values", "\\.dll;", ordinaryExport(), 0},
    };
    std::printf("quernix find --data --regex PATTERN FILE beside grep -E PATTERN FILE, the same "
                "bytes, medians of %d paired runs\n",
                Runs);
    for (const Case& c : cases) {
        const QByteArray file = dir.filePath(QStringLiteral("bench.reg")).toLocal8Bit();
        QFile out(QString::fromLocal8Bit(file));
        if (!out.open(QIODevice::WriteOnly) || out.write(c.exportText) != c.exportText.size())
            return 1;
        out.close();
        std::vector<std::vector<double>> times(programs.size() + 1);
        std::vector<int> statuses(programs.size() + 1);
        for (int run = 0; run < Runs; ++run) {
            const bench::ChildRun grep =
                bench::runChild({"grep", "-E", "-c", c.pattern, file}, "/dev/null");
            times[0].push_back(grep.ms);
            statuses[0] = WEXITSTATUS(grep.status);
            for (std::size_t p = 0; p < programs.size(); ++p) {
                const bench::ChildRun found = bench::runChild(
                    {programs[p], "find", "--data", "--regex", c.pattern, file}, "/dev/null");
                times[p + 1].push_back(found.ms);
                statuses[p + 1] = WEXITSTATUS(found.status);
            }
        }
        const double grepMs = bench::median(times[0]);
        std::printf("%s (%.1f MB):\n  grep -E: %.1f ms, status %d\n", c.label,
                    double(c.exportText.size()) / 1e6, grepMs, statuses[0]);
        for (std::size_t p = 0; p < programs.size(); ++p) {
            const double ms = bench::median(times[p + 1]);
            std::printf("  %s: %.1f ms = %.2f x grep", programs[p].constData(), ms, ms / grepMs);
            if (c.target > 0)
                std::printf(" (target <= %.0f)", c.target);
            std::printf(", status %d\n", statuses[p + 1]);
        }
    }
    return 0;
}
