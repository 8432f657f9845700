// Builds large hives and prints, beside hivexml and regfexport on the same files: the time to
// open a hive and list its root, the time of a full walk through the dispatch interface, peak
// memory, and the time to list keys of 50,000 to 200,000 subkeys. Then the cost of replaying a
// dirty copy of the large hive from transaction logs carrying over 8 MB of dirty pages, against
// opening the clean hive. Then quernix recover on a hive of 39 copies of Software and on a
// copy of it from which a tenth of the keys were deleted, and on a hive of one big deleted value,
// beside reglookup-recover.
//
//   hive_bench [WINE_PREFIX]         builds the hives in a scratch folder and measures
//   hive_bench --replay [WINE_PREFIX]  the same, measuring only the replay
//   hive_bench --recover [WINE_PREFIX] the same, measuring only quernix recover
//   hive_bench --build PREFIX DIR    (run by the above) writes the hives
//   hive_bench --build-recover PREFIX DIR  (run by the above) writes the hives for recover
//   hive_bench --measure HIVE        (run by the above) measures our reader
//   hive_bench --first-view HIVE     (run by the above) opens the hive, lists its root, exits
//   hive_bench --open-cost HIVE      (run by the above) the same, printing time and peak memory
//
// Every program is measured in a process of its own, started by a parent that stays small:
// the peak memory the kernel reports for a child includes what its parent held when it started.
#include "child_run.h"
#include "command_figures.h"
#include "registry/control/registry_control.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/bulk_prefix.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/hive_deletion.h"
#include "tests/support/hive_writer.h"
#include "tests/support/log_writer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sys/wait.h>
#include <vector>

using namespace quernix;
using namespace quernix::hive;
using bench::runChild;
using testing::TreeKey;

namespace {

constexpr int Copies = 10;
constexpr int RecoverCopies = 39;
constexpr int WideSizes[] = {50000, 100000, 200000};
constexpr qsizetype BigValueBytes = 20 * 1024 * 1024;

double msSince(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// This process's own peak resident memory. getrusage() would count what the parent held when
// it started us, so read the kernel's high-water mark of our own address space instead.
long peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// A copy of a key of any source as a tree for the writer; links that lead in circles are cut
// at a depth no real tree reaches.
TreeKey copyTree(const std::shared_ptr<Key>& from, const QString& name) {
    TreeKey root{name, {}, {}};
    struct Pending {
        std::shared_ptr<Key> key;
        TreeKey* into;
        int depth;
    };
    std::vector<Pending> stack{{from, &root, 0}};
    while (!stack.empty()) {
        Pending p = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < p.key->valueCount(); ++i)
            p.into->values.push_back(p.key->value(i));
        if (p.depth >= 40)
            continue;
        p.into->subkeys.reserve(p.key->subkeyCount());
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            p.into->subkeys.push_back({p.key->subkeyName(i), {}, {}});
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            stack.push_back({p.key->subkey(i), &p.into->subkeys[i], p.depth + 1});
    }
    return root;
}

// Reads every key and value through the Key interface alone, holding only the current path.
std::size_t walkKeys(const std::shared_ptr<Key>& root) {
    struct Level {
        std::shared_ptr<Key> key;
        std::size_t next = 0;
    };
    std::vector<Level> path{{root}};
    std::size_t bytes = 0;
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next == 0)
            for (std::size_t i = 0; i < level.key->valueCount(); ++i)
                bytes += std::size_t(level.key->value(i).data.size());
        if (level.next == level.key->subkeyCount()) {
            path.pop_back();
            continue;
        }
        const std::size_t index = level.next++;
        level.key->subkeyName(index);
        std::shared_ptr<Key> child = level.key->subkey(index);
        path.push_back({std::move(child)});
    }
    return bytes;
}

// Opens the hive and lists its root's subkeys and values, as a window's first view does.
void firstView(const OpenedHive& hive) {
    for (std::size_t i = 0; i < hive.root->subkeyCount(); ++i)
        hive.root->subkeyName(i);
    for (std::size_t i = 0; i < hive.root->valueCount(); ++i)
        hive.root->value(i);
}

int measure(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const OpenedHive hive = hive::openFile(path, {});
    firstView(hive);
    const double firstViewMs = msSince(timer);

    for (int size : WideSizes) {
        const auto bench = hive.root->findSubkey(QStringLiteral("Bench"));
        if (!bench)
            break;
        const auto wideIndex =
            hive.root->subkey(*bench)->findSubkey(QStringLiteral("Wide%1").arg(size));
        timer.restart();
        const auto wide = hive.root->subkey(*bench)->subkey(*wideIndex);
        std::size_t chars = 0;
        for (std::size_t i = 0; i < wide->subkeyCount(); ++i)
            chars += std::size_t(wide->subkeyName(i).size());
        const double ms = msSince(timer);
        std::printf(
            "  list a key of %7d subkeys: %8.1f ms (%.0f ns a subkey, %zu characters of names)\n",
            size, ms, ms * 1e6 / size, chars);
    }

    timer.restart();
    const std::size_t bytes = walkKeys(hive.root);
    std::printf(
        "  ours through the Key interface: full walk %.0f ms (%.1f MB of data); peak memory "
        "%.1f MB\n",
        msSince(timer), double(bytes) / 1e6, double(peakKiB()) / 1024);

    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive.root;
    RegistryControl control(std::move(roots));
    timer.restart();
    const testing::WalkTotals totals =
        testing::walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine));
    const double walk = msSince(timer);
    std::printf(
        "  ours through the control: open and list the root %.2f ms; full walk %.0f ms (%zu "
        "keys, %zu values, %.1f MB of text); peak memory %.1f MB\n",
        firstViewMs, walk, totals.keys, totals.values, double(totals.dataLength) / 1e6,
        double(peakKiB()) / 1024);
    return 0;
}

void compare(const QByteArray& self, const QString& hive) {
    const double mb = double(QFileInfo(hive).size()) / 1e6;
    std::printf("%s: %.1f MB\n", qPrintable(QFileInfo(hive).fileName()), mb);
    std::fflush(stdout);
    const bench::ChildRun ours = runChild({self, "--measure", hive.toLocal8Bit()}, nullptr);
    std::printf("  ours as a process: %.0f ms, peak %.1f MB (target: file + 32 MB = %.1f MB)\n",
                ours.ms, double(ours.peakKiB) / 1024, mb + 32);
    const QByteArray script = (hive + QStringLiteral(".ls")).toLocal8Bit();
    QFile commands(QString::fromLocal8Bit(script));
    if (commands.open(QIODevice::WriteOnly))
        commands.write("ls\n");
    commands.close();
    const bench::ChildRun hivexsh =
        runChild({"hivexsh", hive.toLocal8Bit()}, "/dev/null", script.constData());
    const bench::ChildRun oursFirst = runChild({self, "--first-view", hive.toLocal8Bit()}, nullptr);
    std::printf("  open and list the root as a process: ours %.0f ms, hivexsh %.0f ms\n",
                oursFirst.ms, hivexsh.ms);
    const bench::ChildRun hivexml = runChild({"hivexml", hive.toLocal8Bit()}, "/dev/null");
    std::printf("  hivexml:   %.0f ms, peak %.1f MB, exit status %d\n", hivexml.ms,
                double(hivexml.peakKiB) / 1024, WEXITSTATUS(hivexml.status));
    const bench::ChildRun regfexport = runChild({"regfexport", hive.toLocal8Bit()}, "/dev/null");
    std::printf("  regfexport: %.0f ms, peak %.1f MB, exit status %d\n", regfexport.ms,
                double(regfexport.peakKiB) / 1024, WEXITSTATUS(regfexport.status));
    bench::printCommandFigures(QUERNIX_PROGRAM, hive.toLocal8Bit(), {hive.toLocal8Bit()}, 1.2);
}

// A root holding `copies` copies of the prefix's Software tree, Software0 and on.
TreeKey softwareCopies(const QString& prefix, int copies) {
    Roots wine = wine::openPrefix(prefix, {});
    const auto& machine = rootOf(wine, Root::LocalMachine);
    const TreeKey software =
        copyTree(machine->subkey(*machine->findSubkey(QStringLiteral("Software"))),
                 QStringLiteral("Software"));
    TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < copies; ++i) {
        root.subkeys.push_back(software);
        root.subkeys.back().name = QStringLiteral("Software%1").arg(i);
    }
    return root;
}

// Bench, with keys of 50,000 to 200,000 subkeys.
TreeKey wideKeys() {
    TreeKey bench{QStringLiteral("Bench"), {}, {}};
    for (int size : WideSizes) {
        TreeKey wide{QStringLiteral("Wide%1").arg(size), {}, {}};
        wide.subkeys.reserve(std::size_t(size));
        for (int i = 0; i < size; ++i)
            wide.subkeys.push_back(
                {QStringLiteral("Subkey %1").arg(i, 6, 10, QChar(u'0')), {}, {}});
        bench.subkeys.push_back(std::move(wide));
    }
    return bench;
}

bool saveHive(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

int build(const QString& prefix, const QString& dir) {
    TreeKey root = softwareCopies(prefix, Copies);
    // hivex reads this one whole: ten copies of the prefix's Software tree.
    if (!saveHive(dir + QStringLiteral("/software-x10.hive"), testing::writeHive(root).bytes))
        return 1;
    TreeKey bench = wideKeys();
    bench.values.push_back(
        {QStringLiteral("Big"), regtype::Binary, QByteArray(BigValueBytes, 'b')});
    root.subkeys.push_back(std::move(bench));
    // And one with what hivex refuses: keys of up to 200,000 subkeys, a value of 20 MB.
    return saveHive(dir + QStringLiteral("/software-x10-wide.hive"), testing::writeHive(root).bytes)
               ? 0
               : 1;
}

// The large hive of quernix recover (158 MB): 39 copies of the prefix's Software tree and the keys
// of 50,000 to 200,000 subkeys, each key stamped; and the same with a tenth of it deleted as
// Windows deletes (four copies of Software and the key of 50,000 subkeys).
int buildRecover(const QString& prefix, const QString& dir) {
    TreeKey root = softwareCopies(prefix, RecoverCopies);
    root.subkeys.push_back(wideKeys());
    testing::WrittenHive hive = testing::writeHive(root);
    // Each key a time of its own in 2024, as a real hive's are: timeline lists them all rather
    // than warning of a time that is no date.
    std::uint64_t time = 133485408000000000;
    for (const auto& key : hive.keys)
        testing::stampKey(hive, key.first, time += 10000);
    if (!saveHive(dir + QStringLiteral("/recover.hive"), hive.bytes))
        return 1;
    for (const char* gone :
         {"\\Software3", "\\Software13", "\\Software23", "\\Software33", "\\Bench\\Wide50000"})
        testing::deleteKey(hive, QLatin1String(gone));
    if (!saveHive(dir + QStringLiteral("/recover-deleted.hive"), hive.bytes))
        return 1;
    // And a hive whose one deleted value is a big binary one, its line of text three times its
    // size.
    testing::WrittenHive big = testing::writeHive(
        {"ROOT",
         {{"Gone", {}, {{QStringLiteral("Big"), regtype::Binary, QByteArray(BigValueBytes, 'b')}}}},
         {}});
    for (const auto& key : big.keys)
        testing::stampKey(big, key.first, time += 10000);
    testing::deleteKey(big, QStringLiteral("\\Gone"));
    return saveHive(dir + QStringLiteral("/recover-big-value.hive"), big.bytes) ? 0 : 1;
}

// quernix recover (its text, and its export) and reglookup-recover on the same hive, and quernix
// timeline without and with --deleted, each a process of its own writing to /dev/null; the hive is
// read once before, so that all find it in the page cache.
void compareRecover(const QString& hive) {
    const double mb = double(QFileInfo(hive).size()) / 1e6;
    std::printf("recover %s: %.1f MB\n", qPrintable(QFileInfo(hive).fileName()), mb);
    std::fflush(stdout);
    const QByteArray path = hive.toLocal8Bit();
    runChild({"cat", path}, "/dev/null");
    const auto report = [&](const char* what, const bench::ChildRun& run) {
        std::printf("  %-26s %7.0f ms, %6.0f MB/s, peak %6.1f MB, exit status %d\n", what, run.ms,
                    mb / (run.ms / 1000), double(run.peakKiB) / 1024, WEXITSTATUS(run.status));
        std::fflush(stdout);
    };
    const bench::ChildRun text = runChild({QUERNIX_PROGRAM, "recover", path}, "/dev/null");
    report("quernix recover:", text);
    const bench::ChildRun reg =
        runChild({QUERNIX_PROGRAM, "recover", "--format", "reg", path}, "/dev/null");
    report("quernix recover --format reg:", reg);
    report("quernix recover --format jsonl:",
           runChild({QUERNIX_PROGRAM, "recover", "--format", "jsonl", path}, "/dev/null"));
    const bench::ChildRun peer = runChild({"reglookup-recover", path}, "/dev/null");
    report("reglookup-recover:", peer);
    // What --deleted adds to a timeline: the scan, beside the walk of every live key.
    report("quernix timeline:", runChild({QUERNIX_PROGRAM, "timeline", path}, "/dev/null"));
    report("quernix timeline --deleted:",
           runChild({QUERNIX_PROGRAM, "timeline", "--deleted", path}, "/dev/null"));
    std::printf("  targets: 200 MB/s or more (%s), peak at most the hive + 64 MB = %.1f MB (%s); "
                "reglookup-recover takes %.1f times as long as quernix recover\n",
                mb / (text.ms / 1000) >= 200 ? "met" : "NOT met", mb + 64,
                double(text.peakKiB) / 1024 <= mb + 64 ? "met" : "NOT met", peer.ms / text.ms);
    std::fflush(stdout);
}

constexpr std::size_t Page = 4096;
constexpr std::size_t DirtyPages = 2304; // 9 MB
constexpr std::size_t PagesPerEntry = 64;

// A dirty copy of `clean` in `dir`: 9 MB of pages of the big value's data hold an older
// byte in the file, and LOG1 and LOG2 carry the pages as they are in `clean`, half each, in
// entries of 64 pages. Gives the bytes of dirty data the logs carry, 0 when it fails.
std::size_t writeDirtyCopy(const QString& clean, const QString& dir) {
    QFile file(clean);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray after = file.readAll();
    QByteArray before = after;
    const QByteArray valuePage(Page, 'b');
    std::vector<testing::LogPage> pages;
    for (std::size_t at = Page; at + Page <= std::size_t(after.size()) && pages.size() < DirtyPages;
         at += Page)
        if (after.mid(qsizetype(at), Page) == valuePage) {
            before.replace(qsizetype(at), Page, QByteArray(Page, 'a'));
            pages.push_back({std::uint32_t(at - Page), valuePage});
        }
    constexpr std::uint32_t Sequence = 1000;
    testing::putU32(before, 0x04, Sequence + 1);
    testing::putU32(before, 0x08, Sequence);
    testing::fixChecksum(before);
    const auto binsSize = std::uint32_t(after.size() - Page);
    std::vector<testing::WrittenLogEntry> entries;
    for (std::size_t i = 0; i < pages.size(); i += PagesPerEntry)
        entries.push_back({Sequence + std::uint32_t(i / PagesPerEntry),
                           binsSize,
                           {pages.begin() + qsizetype(i),
                            pages.begin() + qsizetype(std::min(pages.size(), i + PagesPerEntry))}});
    const std::size_t half = entries.size() / 2;
    const auto save = [&](const QString& name, const QByteArray& bytes) {
        QFile out(dir + u'/' + name);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
    };
    const bool saved =
        save(QStringLiteral("dirty.hive"), before) &&
        save(QStringLiteral("dirty.hive.LOG1"),
             testing::writeNewLog(before, Sequence,
                                  {entries.begin(), entries.begin() + qsizetype(half)})) &&
        save(QStringLiteral("dirty.hive.LOG2"),
             testing::writeNewLog(before, Sequence + std::uint32_t(half),
                                  {entries.begin() + qsizetype(half), entries.end()}));
    return saved ? pages.size() * Page : 0;
}

// The time until the first view is shown; closing the hive afterwards is not counted.
int openCost(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    const OpenedHive hive = hive::openFile(path, {});
    firstView(hive);
    const double ms = msSince(timer);
    std::printf("%.3f %ld\n", ms, peakKiB());
    return 0;
}

struct OpenCost {
    double ms = 0;
    long peakKiB = 0;
};

// The median of several runs, each in a fresh process, read from its output.
OpenCost measureOpen(const QByteArray& self, const QString& hive, const QString& scratch) {
    const QByteArray output = (scratch + QStringLiteral("/cost.txt")).toLocal8Bit();
    std::vector<OpenCost> costs;
    for (int i = 0; i < 9; ++i) {
        runChild({self, "--open-cost", hive.toLocal8Bit()}, output.constData());
        QFile result(QString::fromLocal8Bit(output));
        if (!result.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = result.readAll().trimmed().split(' ');
        if (fields.size() == 2)
            costs.push_back({fields[0].toDouble(), fields[1].toLong()});
    }
    if (costs.empty())
        return {};
    std::sort(costs.begin(), costs.end(), [](auto& a, auto& b) { return a.ms < b.ms; });
    OpenCost median = costs[costs.size() / 2];
    std::sort(costs.begin(), costs.end(), [](auto& a, auto& b) { return a.peakKiB < b.peakKiB; });
    median.peakKiB = costs[costs.size() / 2].peakKiB;
    return median;
}

void compareReplay(const QByteArray& self, const QString& clean, const QString& scratch) {
    const std::size_t dirtyBytes = writeDirtyCopy(clean, scratch);
    if (dirtyBytes == 0) {
        std::printf("could not write the dirty hive\n");
        return;
    }
    const OpenCost cleanCost = measureOpen(self, clean, scratch);
    const OpenCost dirtyCost = measureOpen(self, scratch + QStringLiteral("/dirty.hive"), scratch);
    const double dirtyMB = double(dirtyBytes) / (1024 * 1024);
    std::printf("replay: %.1f MB hive, logs carrying %.1f MB of dirty pages in %zu entries\n",
                double(QFileInfo(clean).size()) / (1024 * 1024), dirtyMB,
                (dirtyBytes / Page + PagesPerEntry - 1) / PagesPerEntry);
    std::printf("  open and list the root: clean %.2f ms, peak %.1f MB; dirty with replay %.2f ms, "
                "peak %.1f MB\n",
                cleanCost.ms, double(cleanCost.peakKiB) / 1024, dirtyCost.ms,
                double(dirtyCost.peakKiB) / 1024);
    std::printf("  replay adds %.2f ms (target: at most 20 ms) and %.1f MB of peak memory "
                "(target: at most %.1f MB, the dirty data plus 4 MB)\n",
                dirtyCost.ms - cleanCost.ms, double(dirtyCost.peakKiB - cleanCost.peakKiB) / 1024,
                dirtyMB + 4);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--measure")
        return measure(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && QByteArray(argv[1]) == "--first-view") {
        firstView(hive::openFile(QString::fromLocal8Bit(argv[2]), {}));
        return 0;
    }
    if (argc == 3 && QByteArray(argv[1]) == "--open-cost")
        return openCost(QString::fromLocal8Bit(argv[2]));
    if (argc == 4 && QByteArray(argv[1]) == "--build")
        return build(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && QByteArray(argv[1]) == "--build-recover")
        return buildRecover(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const QByteArray self =
        QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath().toLocal8Bit();
    const bool replayOnly = argc > 1 && QByteArray(argv[1]) == "--replay";
    const bool recoverOnly = argc > 1 && QByteArray(argv[1]) == "--recover";
    if (replayOnly || recoverOnly) {
        --argc;
        ++argv;
    }
    const auto found = testing::benchmarkPrefix(argc, argv);
    if (!found)
        return 0;
    const QString prefix = *found;
    QTemporaryDir scratch;
    if (!recoverOnly &&
        runChild({self, "--build", prefix.toLocal8Bit(), scratch.path().toLocal8Bit()}, nullptr)
                .status != 0) {
        std::printf("could not build the hives\n");
        return 1;
    }
    if (!replayOnly && !recoverOnly) {
        compare(self, scratch.filePath(QStringLiteral("software-x10.hive")));
        compare(self, scratch.filePath(QStringLiteral("software-x10-wide.hive")));
    }
    if (!recoverOnly)
        compareReplay(self, scratch.filePath(QStringLiteral("software-x10-wide.hive")),
                      scratch.path());
    if (!replayOnly) {
        if (runChild({self, "--build-recover", prefix.toLocal8Bit(), scratch.path().toLocal8Bit()},
                     nullptr)
                .status != 0) {
            std::printf("could not build the hives for recover\n");
            return 1;
        }
        compareRecover(scratch.filePath(QStringLiteral("recover.hive")));
        compareRecover(scratch.filePath(QStringLiteral("recover-deleted.hive")));
        compareRecover(scratch.filePath(QStringLiteral("recover-big-value.hive")));
    }
    return 0;
}
