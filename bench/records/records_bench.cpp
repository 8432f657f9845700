// Prints, for the 117 MB Wine prefix and hives of several sizes (real ones beside the checkout,
// and one built of ten copies of the prefix's Software tree with a time on every key and one
// security descriptor they share): quernix timeline beside quernix export of the same source
// (target: within 1.5 times), export --format jsonl in MB of output a second (target: 150 or
// more; also net of opening the source, an export of the empty HKEY_DYN_DATA, which is all a
// small source costs), and on each hive the timelines of reglookup-timeline and
// Parse::Win32Registry's regtimeline.pl (target: quernix faster; processor time beside). The
// commands of a source run in interleaved rounds, one run of each a round, so that a shared
// machine's changing load weighs on all alike; each figure is the median of its rounds, page cache
// warm, output read through a pipe.
#include "bench/support/child_run.h"
#include "registry/model/roots.h"
#include "registry/records/record_tree.h"
#include "registry/sources/open_sources.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/bulk_prefix.h"
#include "tests/support/fixture_files.h"
#include "tests/support/hive_writer.h"
#include "tests/support/security_writer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>

using namespace quernix;

namespace {

// Handed to perl as the script to run. If it is absent, perl exits with a non-zero status, and
// compare() then prints the line for a failed or missing tool.
const char* const RegTimeline =
    "/usr/share/doc/libparse-win32registry-perl/examples/regtimeline.pl";

// One command timed on a source: its run times, and the output bytes of its last run.
struct Timed {
    explicit Timed(std::vector<QByteArray> command) : args(std::move(command)) {}

    std::vector<QByteArray> args;
    std::vector<double> ms;
    std::vector<double> cpuMs;
    std::uint64_t bytes = 0;
    bool failed = false;

    double median() const { return bench::median(ms); }
    double cpuMedian() const { return bench::median(cpuMs); }
    bool ran() const { return !failed && !ms.empty(); }
};

void runRounds(std::vector<Timed*> commands, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (Timed* command : commands) {
            if (command->failed)
                continue;
            const bench::ChildRun run = bench::runCounted(command->args);
            if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
                command->failed = true;
                continue;
            }
            command->ms.push_back(run.ms);
            command->cpuMs.push_back(run.cpuMs);
            command->bytes = run.outputBytes;
        }
    }
}

// Copies a key and what lies below it, values included, into the plain tree that writeHive()
// takes. An explicit stack replaces recursion, so a deep tree cannot exhaust the call stack.
testing::TreeKey copyTree(const std::shared_ptr<Key>& from, const QString& name) {
    testing::TreeKey root{name, {}, {}};
    struct Pending {
        std::shared_ptr<Key> key;
        // Points into the subkeys list of the parent's copy, so that list must not grow while this
        // entry waits on the stack.
        testing::TreeKey* into;
    };
    std::vector<Pending> stack{{from, &root}};
    while (!stack.empty()) {
        // Copied out before the pop, because the pushes below may move the stack's storage.
        const Pending p = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < p.key->valueCount(); ++i)
            p.into->values.push_back(p.key->value(i));
        p.into->subkeys.reserve(p.key->subkeyCount());
        // The children are added first, names alone, and their addresses are taken in a second
        // loop. Taken while the list was still growing, an address could dangle after a
        // reallocation.
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            p.into->subkeys.push_back({p.key->subkeyName(i), {}, {}});
        for (std::size_t i = 0; i < p.key->subkeyCount(); ++i)
            stack.push_back({p.key->subkey(i), &p.into->subkeys[i]});
    }
    return root;
}

// What most keys under a real SOFTWARE hive share: an inherited descriptor granting SYSTEM and
// the administrators full control, users and app containers read.
QByteArray softwareDescriptor() {
    constexpr std::uint8_t Inherited = 0x12; // CONTAINER_INHERIT_ACE | INHERITED_ACE
    constexpr std::uint32_t FullControl = 0xf003f;
    constexpr std::uint32_t Read = 0x20019;
    return testing::descriptorBytes(0x400, QStringLiteral("S-1-5-32-544"),
                                    QStringLiteral("S-1-5-18"),
                                    std::vector<testing::AceSpec>{
                                        {0, Inherited, FullControl, QStringLiteral("S-1-5-18")},
                                        {0, Inherited, FullControl, QStringLiteral("S-1-5-32-544")},
                                        {0, Inherited, Read, QStringLiteral("S-1-5-32-545")},
                                        {0, 0x1a, 0x10000000, QStringLiteral("S-1-3-0")},
                                        {0, Inherited, Read, QStringLiteral("S-1-15-2-1")},
                                    });
}

// Ten copies of the prefix's Software tree as a hive, each key stamped with a time of its own and
// sharing one security descriptor, as a real hive's keys do.
bool buildHive(const QString& prefix, const QString& path) {
    Roots wine = wine::openPrefix(prefix, {});
    const auto& machine = rootOf(wine, Root::LocalMachine);
    const testing::TreeKey software =
        copyTree(machine->subkey(*machine->findSubkey(QStringLiteral("Software"))),
                 QStringLiteral("Software"));
    testing::TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < 10; ++i) {
        root.subkeys.push_back(software);
        root.subkeys.back().name = QStringLiteral("Software%1").arg(i);
    }
    testing::WriteOptions options;
    options.sharedSecurity = softwareDescriptor();
    testing::WrittenHive hive = testing::writeHive(root, options);
    std::uint64_t time = 132223104000000000; // 2020-01-01
    for (const auto& [name, cells] : hive.keys) {
        time += 10'000'019;
        testing::putU32(hive.bytes, testing::fieldAt(cells.nk, 0x04), std::uint32_t(time));
        testing::putU32(hive.bytes, testing::fieldAt(cells.nk, 0x08), std::uint32_t(time >> 32));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(hive.bytes) == hive.bytes.size();
}

class CountingSink : public regfile::OutputSink {
public:
    void write(const char*, std::size_t size) override { bytes += size; }
    std::uint64_t bytes = 0;
};

// JSON Lines of the source written in this process, again and again for at least half a second:
// MB of output a second, free of a process's start and of opening the source.
double jsonlWriteRate(const QString& source) {
    const Roots roots = openSources(SourceRequest{{source}, {}, {}, {}, {}, {}}, {});
    CountingSink sink;
    QElapsedTimer timer;
    timer.start();
    do {
        records::RecordWriter writer(sink, records::RecordFormat::JsonLines, {});
        records::writeRecordRoots(writer, roots, {});
        writer.finish();
    } while (timer.elapsed() < 500);
    return double(sink.bytes) / 1e3 / double(timer.nsecsElapsed() / 1e6);
}

// Beside the wall time, the processor time of the whole command: a peer that is a pipeline
// spreads its stages over idle cores, so its wall time alone says little on a shared machine.
void printPeer(const char* name, const Timed& peer, const Timed& timeline, const char* package) {
    if (peer.ran())
        std::printf("  %-30s %8.1f ms  quernix timeline %.2f x faster (target: above 1); "
                    "processor time %.1f ms, quernix's %.1f ms: %.2f x\n",
                    name, peer.median(), peer.median() / timeline.median(), peer.cpuMedian(),
                    timeline.cpuMedian(), peer.cpuMedian() / timeline.cpuMedian());
    else
        std::printf("  %-30s failed or missing (package %s)\n", name, package);
}

void compare(const QString& label, const QString& source, double megabytes, bool hive) {
    const QByteArray program = QUERNIX_PROGRAM;
    const QByteArray path = source.toLocal8Bit();
    Timed exported({program, "export", "--utf8", path});
    Timed timeline({program, "timeline", path});
    Timed jsonl({program, "export", "--format", "jsonl", path});
    Timed opened({program, "export", "--key", "HKEY_DYN_DATA", path});
    Timed reglookup({"reglookup-timeline", path});
    Timed regtimeline({"perl", RegTimeline, path});
    std::vector<Timed*> commands{&exported, &timeline, &jsonl, &opened};
    if (hive) {
        commands.push_back(&reglookup);
        commands.push_back(&regtimeline);
    }
    // Small sources take milliseconds, where a shared machine's noise is largest; one under a
    // megabyte is all process start, which swings from run to run by as much as the run takes.
    const int rounds = megabytes < 1 ? 51 : megabytes < 8 ? 15 : 5;
    const std::string loadBefore = bench::loadAverage();
    runRounds(commands, rounds);
    std::printf("%s (medians of %d rounds; load average %s before, %s after):\n", qPrintable(label),
                rounds, loadBefore.c_str(), bench::loadAverage().c_str());
    if (!exported.ran() || !timeline.ran() || !jsonl.ran() || !opened.ran()) {
        std::printf("  quernix failed on it\n");
        return;
    }
    std::printf("  %-30s %8.1f ms\n", "quernix export --utf8", exported.median());
    std::printf("  %-30s %8.1f ms  = %.2f x export (target 1.5 or less)\n", "quernix timeline",
                timeline.median(), timeline.median() / exported.median());
    const double written = double(jsonl.bytes) / 1e6;
    std::printf("  %-30s %8.1f ms, %.1f MB written = %.0f MB/s (target 150)\n",
                "quernix export --format jsonl", jsonl.median(), written,
                written * 1e3 / jsonl.median());
    std::printf("  %-30s %8.1f ms; net of it, jsonl writes %.0f MB/s\n", "opening the source alone",
                opened.median(), written * 1e3 / std::max(jsonl.median() - opened.median(), 0.1));
    std::printf("  %-30s %8.0f MB/s (target 150)\n", "jsonl written in one process",
                jsonlWriteRate(source));
    if (!hive)
        return;
    printPeer("reglookup-timeline", reglookup, timeline, "reglookup");
    printPeer("regtimeline.pl", regtimeline, timeline, "libparse-win32registry-perl");
}

} // namespace

int main(int argc, char** argv) {
    const auto prefix = testing::benchmarkPrefix(argc, argv);
    if (!prefix)
        return 0;
    QTemporaryDir scratch;
    const QString bulk = scratch.filePath(QStringLiteral("bulk"));
    QDir().mkpath(bulk);
    if (!testing::writeBulkSystem(*prefix + "/system.reg", bulk + "/system.reg", 60) ||
        !QFile::copy(*prefix + "/user.reg", bulk + "/user.reg") ||
        !QFile::copy(*prefix + "/userdef.reg", bulk + "/userdef.reg")) {
        std::printf("cannot write the large prefix\n");
        return 1;
    }
    const QString built = scratch.filePath(QStringLiteral("software-x10.hive"));
    if (!buildHive(*prefix, built)) {
        std::printf("cannot write the large hive\n");
        return 1;
    }
    const auto megabytes = [](const QString& path) { return double(QFileInfo(path).size()) / 1e6; };
    compare(QStringLiteral("Wine prefix, system.reg %1 MB")
                .arg(megabytes(bulk + "/system.reg"), 0, 'f', 1),
            bulk, megabytes(bulk + "/system.reg"), false);
    for (const char* name : {"real-sam-win10-01", "real-ntuser-win7-01.dat",
                             "real-usrclass-02.dat.xz", "real-system-win7-01.xz"}) {
        QString file = scratch.filePath(QString::fromLatin1(name).remove(QStringLiteral(".xz")));
        if (!testing::placeFixture(QString::fromLatin1(name), file))
            continue;
        compare(QStringLiteral("hive %1, %2 MB")
                    .arg(QString::fromLatin1(name))
                    .arg(megabytes(file), 0, 'f', 1),
                file, megabytes(file), true);
    }
    compare(QStringLiteral("hive of ten Software trees, %1 MB").arg(megabytes(built), 0, 'f', 1),
            built, megabytes(built), true);
    return 0;
}
