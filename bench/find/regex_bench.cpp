// Usage: regex_bench [OTHER_QUERNIX...]
// Times `quernix find --data --regex` beside `grep -E` with the same pattern over the same export
// file, in paired runs (each pair run back to back; the median of each side, and of each pair's
// ratio), after a pair that warms the page cache, for the patterns
// that make a backtracking engine blow up (target: within 3 times grep) and for an ordinary one
// over a few megabytes. Each OTHER_QUERNIX (an older build, say) runs in the same pairs, and so
// does a program that only loads Qt Core, the floor of any program that uses it.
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
    const QByteArray floorProgram = QT_CORE_START;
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
        // grep first, then each quernix, then the floor, one run of each a pair.
        std::vector<std::vector<QByteArray>> commands{{"grep", "-E", "-c", c.pattern, file}};
        for (const QByteArray& program : programs)
            commands.push_back({program, "find", "--data", "--regex", c.pattern, file});
        commands.push_back({floorProgram, file});
        std::vector<std::vector<double>> times(commands.size());
        std::vector<int> statuses(commands.size());
        // The first pair warms the page cache and is not counted.
        for (int run = -1; run < Runs; ++run) {
            for (std::size_t i = 0; i < commands.size(); ++i) {
                const bench::ChildRun ran = bench::runChild(commands[i], "/dev/null");
                if (run < 0)
                    continue;
                times[i].push_back(ran.ms);
                statuses[i] = WEXITSTATUS(ran.status);
            }
        }
        const double grepMs = bench::median(times[0]);
        std::printf("%s (%.1f MB):\n  grep -E: %.1f ms, status %d\n", c.label,
                    double(c.exportText.size()) / 1e6, grepMs, statuses[0]);
        for (std::size_t i = 1; i < commands.size(); ++i) {
            const double ms = bench::median(times[i]);
            // Each pair ran back to back, so its ratio holds however the machine's pace drifts
            // between pairs.
            std::vector<double> ratios;
            for (int run = 0; run < Runs; ++run)
                ratios.push_back(times[i][std::size_t(run)] / times[0][std::size_t(run)]);
            const bool floor = i + 1 == commands.size();
            std::printf("  %s: %.1f ms = %.2f x grep's median, each pair's ratio %.2f (median)",
                        floor ? "a program that only loads Qt Core" : commands[i][0].constData(),
                        ms, ms / grepMs, bench::median(ratios));
            if (c.target > 0 && !floor)
                std::printf(" (target <= %.0f)", c.target);
            if (!floor)
                std::printf(", status %d", statuses[i]);
            std::printf("\n");
        }
    }
    return 0;
}
