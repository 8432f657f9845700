// Usage: wine_bench [fixture-prefix-dir]
// Builds a large prefix in a temporary folder (60 copies of the fixture's system.reg keys under
// Software\Bulk\CopyNNN), then measures opening it, its peak memory and a full walk through the
// dispatch interface, the export and find commands on it, and how listing a key grows with its
// number of subkeys.
#include "command_figures.h"
#include "registry/control/registry_control.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/bulk_prefix.h"
#include "tests/support/dispatch_walk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace quernix;
using Clock = std::chrono::steady_clock;

namespace {

// The steady clock does not jump when the system time is set, so differences stay usable as
// durations; the result keeps fractions of a millisecond, which listMicroseconds relies on when it
// scales by 1000.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Kilobytes from a /proc/self/status line such as VmHWM.
long statusKb(const char* field) {
    // The field is passed with its colon, as in "VmRSS:". That is 6 characters, so the number is
    // read from position 7, past the separator; stol skips further blanks and stops before the
    // unit. The result is -1 when the file cannot be read or no line starts with the field.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size() + 1));
    return -1;
}

// Starts a new peak-memory measurement (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeak() {
    // The peak restarts from the memory resident at this moment, not from zero, which is why the
    // callers read VmRSS next and subtract it. The text reaches the kernel when the stream is
    // closed at the end of this function.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// Writes one section per subkey and none for Wide or the W keys themselves, which appear just as
// parts of the paths. The four backslashes in the source become two in the file, where a backslash
// is escaped by doubling. Seven digits keep the names in numeric order up to the widest key, whose
// last subkey is Sub0999999.
bool writeWide(const QString& out, const std::vector<int>& widths) {
    std::FILE* file = std::fopen(QFile::encodeName(out).constData(), "wb");
    if (!file)
        return false;
    std::fputs(
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n",
        file);
    for (int width : widths)
        for (int i = 0; i < width; ++i)
            std::fprintf(file, "\n[Wide\\\\W%d\\\\Sub%07d] 1700000000\n\"v\"=dword:%08x\n", width,
                         i, i);
    // Closing flushes what is still buffered, so a disk that fills up at the end is reported here
    // as false.
    return std::fclose(file) == 0;
}

// Selects the key before the clock starts, so the time covers the enumeration, its name reads and
// the final ExitKey, but not finding the path. ExitKey is called just when FirstSubKey succeeded.
// The summed name lengths also tell whether anything was listed: with a total of 0 the result is
// -1 instead of a time.
double listMicroseconds(RegistryControl& control, const QString& path) {
    control.put(DispId::RootKey, Variant(std::int16_t{2}));
    control.put(DispId::KeyPath, Variant(path));
    const auto start = Clock::now();
    std::size_t names = 0;
    if (toBool(control.call(DispId::FirstSubKey))) {
        do {
            names += static_cast<std::size_t>(toText(control.get(DispId::SubKeyName)).size());
        } while (toBool(control.call(DispId::NextSubKey)));
        control.call(DispId::ExitKey);
    }
    const double us = millisecondsSince(start) * 1000.0;
    return names ? us : -1;
}

} // namespace

int main(int argc, char** argv) {
    const auto found = testing::benchmarkPrefix(argc, argv);
    // Without a fixture there is nothing to measure, and that counts as success.
    if (!found)
        return 0;
    const QString fixture = *found;
    QTemporaryDir dir;
    const QString bulk = dir.filePath("bulk");
    QDir().mkpath(bulk);
    if (!testing::writeBulkSystem(fixture + "/system.reg", bulk + "/system.reg", 60) ||
        !QFile::copy(fixture + "/user.reg", bulk + "/user.reg") ||
        !QFile::copy(fixture + "/userdef.reg", bulk + "/userdef.reg")) {
        std::printf("cannot write the large prefix in %s\n", qPrintable(dir.path()));
        return 1;
    }
    // Megabytes here are millions of bytes, and system.reg alone is the base of the "x file"
    // ratios below.
    const double fileMb = static_cast<double>(QFileInfo(bulk + "/system.reg").size()) / 1e6;
    std::printf("large prefix: system.reg %.1f MB (page cache warm)\n", fileMb);

    std::vector<double> loads;
    long peakKb = 0;
    long rssAfterLoadKb = 0;
    std::size_t warnings = 0;
    // Each run's roots are destroyed at the end of the loop body, so the trees do not pile up.
    // Memory is taken from the first run because later ones can reuse heap pages freed by earlier
    // ones and would show too small a growth. The warnings add up over the runs: a prefix giving 3
    // per load prints 21.
    for (int run = 0; run < 7; ++run) {
        resetPeak();
        const long before = statusKb("VmRSS:");
        const auto start = Clock::now();
        Roots roots = wine::openPrefix(bulk, [&](const QString&) { ++warnings; });
        loads.push_back(millisecondsSince(start));
        if (run == 0) {
            peakKb = statusKb("VmHWM:") - before;
            rssAfterLoadKb = statusKb("VmRSS:") - before;
        }
    }
    // The order is needed for all three figures below; of 7 sorted times the median is the one at
    // index 3.
    std::sort(loads.begin(), loads.end());
    std::printf("load: min %.1f ms, median %.1f ms, max %.1f ms over %zu runs (warnings: %zu)\n",
                loads.front(), loads[loads.size() / 2], loads.back(), loads.size(), warnings);
    std::printf("memory: peak during load +%.1f MB (%.2f x file), resident after load +%.1f MB\n",
                peakKb / 1e3, peakKb / 1e3 / fileMb, rssAfterLoadKb / 1e3);

    {
        // Opens the prefix anew in a scope of its own, so the tree is freed before the commands
        // are measured. The clock starts after the opening, but the peak is counted from before it
        // and so covers both the opening and the walk.
        resetPeak();
        const long before = statusKb("VmRSS:");
        Roots roots = wine::openPrefix(bulk, {});
        RegistryControl control(roots);
        const auto start = Clock::now();
        testing::WalkTotals totals;
        for (std::int16_t root = 0; root < 7; ++root) {
            const auto t = testing::walkRoot(control, root);
            totals.keys += t.keys;
            totals.values += t.values;
            totals.dataLength += t.dataLength;
        }
        const double walkMs = millisecondsSince(start);
        std::printf("full walk of all 7 roots: %.0f ms, %zu keys, %zu values (%.1f M data chars), "
                    "peak +%.1f MB (%.2f x file)\n",
                    walkMs, totals.keys, totals.values, totals.dataLength / 1e6,
                    (statusKb("VmHWM:") - before) / 1e3,
                    (statusKb("VmHWM:") - before) / 1e3 / fileMb);
    }

    std::printf("the commands on the large prefix:\n");
    std::vector<QByteArray> files;
    for (const char* name : {"system.reg", "user.reg", "userdef.reg"})
        files.push_back((bulk + u'/' + QLatin1String(name)).toLocal8Bit());
    // The last argument is the find target: at most 2 times the time of grep over these three
    // files.
    bench::printCommandFigures(QUERNIX_PROGRAM, bulk.toLocal8Bit(), files, 2);

    // Tenfold steps make the growth visible: if the time per subkey stays level, listing is
    // linear. For example, 50000 us for 1000000 subkeys is 50 ns each. All four keys share one
    // file of 1111000 sections.
    const std::vector<int> widths{1000, 10000, 100000, 1000000};
    const QString wide = dir.filePath("wide");
    QDir().mkpath(wide);
    if (!writeWide(wide + "/system.reg", widths))
        return 1;
    Roots roots = wine::openPrefix(wide, {});
    RegistryControl control(roots);
    std::printf("listing a key (FirstSubKey, SubKeyName, NextSubKey ... ExitKey):\n");
    for (int width : widths) {
        const double us = listMicroseconds(control, QStringLiteral("Wide\\W%1").arg(width));
        std::printf("  %8d subkeys: %9.0f us, %6.1f ns per subkey\n", width, us,
                    us * 1000.0 / width);
    }
    return 0;
}
