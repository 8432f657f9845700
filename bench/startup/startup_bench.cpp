// Usage: startup_bench [OTHER_QUERNIX...]
// Writes a hive of 64 KB and times, in paired runs (the median of each), `quernix export` of it
// beside `hivexget` of its root (target: within 2 times), `quernix --version` and `quernix find`
// on it; then lists the libraries the program links (ldd) and how many the dynamic loader maps
// for an export of the hive and of a disk image. Each OTHER_QUERNIX (an older build, say) runs
// in the same pairs.
#include "child_run.h"
#include "tests/support/hive_writer.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace quernix;

namespace {

// Odd, so the median is one measured run: index 10 of the 21 sorted times.
constexpr int Runs = 21;

// Adds keys of four values until the written hive reaches 65536 - 2048 = 63488 bytes. The tree is
// written out afresh before each key to learn its size, which happens before the timing starts.
QByteArray hiveOf64KB() {
    testing::TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; testing::writeHive(root).bytes.size() < 64 * 1024 - 2048; ++i) {
        testing::TreeKey key{QStringLiteral("Key%1").arg(i), {}, {}};
        // The number's decimal digits, padded with zero bytes or cut to the four bytes a DWORD
        // holds: key 3, value 2 stores the characters 14 and two zeros.
        for (int v = 0; v < 4; ++v)
            key.values.push_back({QStringLiteral("Value%1").arg(v), regtype::Dword,
                                  QByteArray::number(i * 4 + v).leftJustified(4, '\0', true)});
        root.subkeys.push_back(std::move(key));
    }
    return testing::writeHive(root).bytes;
}

void printLibraries(const QByteArray& program) {
    // popen runs this through the shell; the quotes keep a path with spaces as one argument.
    const QByteArray command = "ldd '" + program + "'";
    std::FILE* ldd = popen(command.constData(), "r");
    if (!ldd)
        return;
    std::vector<QByteArray> names;
    char line[4096];
    while (std::fgets(line, sizeof line, ldd))
        names.push_back(QByteArray(line).trimmed().split(' ').front());
    pclose(ldd);
    std::printf("  %s: %zu libraries (ldd):", program.constData(), names.size());
    for (const QByteArray& name : names)
        std::printf(" %s", name.constData());
    std::printf("\n");
}

// How many libraries the dynamic loader maps for `command` (after the program), as LD_DEBUG
// tells them, so that those a disk image alone loads show apart.
void printLoaded(const QByteArray& program, const QByteArray& command, const char* what) {
    const QByteArray line = "LD_DEBUG=files '" + program + "' " + command + " 2>&1 >/dev/null";
    std::FILE* run = popen(line.constData(), "r");
    if (!run)
        return;
    int count = 0;
    char text[4096];
    while (std::fgets(text, sizeof text, run))
        if (std::strstr(text, "generating link map"))
            ++count;
    pclose(run);
    std::printf("  %s %s (%s): %d libraries loaded (LD_DEBUG)\n", program.constData(),
                command.constData(), what, count);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<QByteArray> programs = bench::programsToTime(QUERNIX_PROGRAM, argc, argv);
    QTemporaryDir dir;
    const QByteArray hive = dir.filePath(QStringLiteral("hive")).toLocal8Bit();
    QFile file(QString::fromLocal8Bit(hive));
    const QByteArray bytes = hiveOf64KB();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 1;
    file.close();

    std::vector<double> hivexget;
    std::vector<std::vector<double>> exports(programs.size()), versions(programs.size()),
        finds(programs.size());
    for (int run = 0; run < Runs; ++run) {
        hivexget.push_back(bench::runChild({"hivexget", hive, "\\"}, "/dev/null").ms);
        for (std::size_t p = 0; p < programs.size(); ++p) {
            exports[p].push_back(bench::runChild({programs[p], "export", hive}, "/dev/null").ms);
            versions[p].push_back(bench::runChild({programs[p], "--version"}, "/dev/null").ms);
            finds[p].push_back(
                bench::runChild({programs[p], "find", "nowhere", hive}, "/dev/null").ms);
        }
    }
    const double floor = bench::median(hivexget);
    std::printf("a hive of %.0f KB, medians of %d paired runs:\n  hivexget of its root: %.1f ms\n",
                double(bytes.size()) / 1024, Runs, floor);
    for (std::size_t p = 0; p < programs.size(); ++p)
        std::printf("  %s: export %.1f ms = %.2f x hivexget (target <= 2); --version %.1f ms; "
                    "find %.1f ms\n",
                    programs[p].constData(), bench::median(exports[p]),
                    bench::median(exports[p]) / floor, bench::median(versions[p]),
                    bench::median(finds[p]));
    std::printf("the libraries of the command path:\n");
    for (const QByteArray& program : programs)
        printLibraries(program);
    // A sector with the boot signature is a disk image, though one that holds nothing.
    const QByteArray image = dir.filePath(QStringLiteral("disk.raw")).toLocal8Bit();
    QFile imageFile(QString::fromLocal8Bit(image));
    QByteArray sector(512, '\0');
    sector[510] = '\x55';
    sector[511] = '\xaa';
    if (!imageFile.open(QIODevice::WriteOnly) || imageFile.write(sector) != sector.size())
        return 1;
    imageFile.close();
    for (const QByteArray& program : programs) {
        printLoaded(program, "export '" + hive + "'", "a hive");
        printLoaded(program, "export '" + image + "'", "a disk image");
    }
    return 0;
}
