// Prints, for the 117 MB Wine prefix and hives of several sizes (real ones beside the checkout,
// and one built of ten copies of the prefix's Software tree with a time on every key): quernix
// timeline beside quernix export of the same source (target: within 1.5 times), export
// --format jsonl in MB of output a second (target: 150 or more), and on each hive the timelines
// of reglookup-timeline and Parse::Win32Registry's regtimeline.pl, side by side in one run. Each
// figure is the median of three runs, page cache warm.
#include "bench/support/child_run.h"
#include "registry/model/roots.h"
#include "registry/wine/wine_prefix.h"
#include "tests/support/bulk_prefix.h"
#include "tests/support/fixture_files.h"
#include "tests/support/hive_writer.h"
#include "tests/support/security_writer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace quernix;
using bench::ChildRun;

namespace {

const char* const RegTimeline =
    "/usr/share/doc/libparse-win32registry-perl/examples/regtimeline.pl";

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The median time of three runs, and the output bytes of the last.
struct Timed {
    double ms = 0;
    std::uint64_t bytes = 0;
    bool ran = false;
};

Timed timed(const std::vector<QByteArray>& args) {
    std::vector<double> times;
    Timed result;
    for (int i = 0; i < 3; ++i) {
        const ChildRun run = bench::runCounted(args);
        if (run.status != 0 && !(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0))
            return result;
        times.push_back(run.ms);
        result.bytes = run.outputBytes;
    }
    result.ms = median(times);
    result.ran = true;
    return result;
}

testing::TreeKey copyTree(const std::shared_ptr<Key>& from, const QString& name) {
    testing::TreeKey root{name, {}, {}};
    struct Pending {
        std::shared_ptr<Key> key;
        testing::TreeKey* into;
    };
    std::vector<Pending> stack{{from, &root}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        for (std::size_t i = 0; i < p.key->valueCount(); ++i)
            p.into->values.push_back(p.key->value(i));
        p.into->subkeys.reserve(p.key->subkeyCount());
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

void compare(const QString& label, const QString& source, bool hive) {
    const QByteArray program = QUERNIX_PROGRAM;
    const QByteArray path = source.toLocal8Bit();
    const Timed exported = timed({program, "export", "--utf8", path});
    const Timed timeline = timed({program, "timeline", path});
    const Timed jsonl = timed({program, "export", "--format", "jsonl", path});
    std::printf("%s:\n", qPrintable(label));
    std::printf("  quernix export --utf8 %8.0f ms\n", exported.ms);
    std::printf("  quernix timeline      %8.0f ms  = %.2f x export (target 1.5 or less)\n",
                timeline.ms, timeline.ms / exported.ms);
    std::printf("  export --format jsonl %8.0f ms, %.1f MB written = %.0f MB/s (target 150)\n",
                jsonl.ms, double(jsonl.bytes) / 1e6, double(jsonl.bytes) / 1e3 / jsonl.ms);
    if (!hive)
        return;
    const Timed reglookup = timed({"reglookup-timeline", path});
    const Timed regtimeline = timed({"perl", RegTimeline, path});
    if (reglookup.ran)
        std::printf("  reglookup-timeline    %8.0f ms  quernix timeline %.1f x faster\n",
                    reglookup.ms, reglookup.ms / timeline.ms);
    else
        std::printf("  reglookup-timeline    failed or missing (package reglookup)\n");
    if (regtimeline.ran)
        std::printf("  regtimeline.pl        %8.0f ms  quernix timeline %.1f x faster\n",
                    regtimeline.ms, regtimeline.ms / timeline.ms);
    else
        std::printf("  regtimeline.pl        failed or missing (libparse-win32registry-perl)\n");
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
            bulk, false);
    for (const char* name : {"real-sam-win10-01", "real-ntuser-win7-01.dat",
                             "real-usrclass-02.dat.xz", "real-system-win7-01.xz"}) {
        QString file = scratch.filePath(QString::fromLatin1(name).remove(QStringLiteral(".xz")));
        if (!testing::placeFixture(QString::fromLatin1(name), file))
            continue;
        compare(QStringLiteral("hive %1, %2 MB")
                    .arg(QString::fromLatin1(name))
                    .arg(megabytes(file), 0, 'f', 1),
                file, true);
    }
    compare(QStringLiteral("hive of ten Software trees, %1 MB").arg(megabytes(built), 0, 'f', 1),
            built, true);
    return 0;
}
