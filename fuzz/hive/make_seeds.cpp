// Writes the small hand-made hives the fuzzer starts from into the folder named on the command
// line: one of each layout the reader knows, and each fault shape of the corruption tests.
#include "tests/support/corruption_cases.h"
#include "tests/support/hive_writer.h"
#include "tests/support/security_writer.h"
#include "tests/support/seed_folder.h"
#include "tests/support/utf16.h"

using namespace quernix;
using namespace quernix::testing;

namespace {

// The value sizes sit around the limits of the format: up to 4 bytes fit in the value record
// itself, 5 need a data cell, and 16345 is one more than a single data segment holds. `subkeys`
// sets only the number of keys below List.
TreeKey seedTree(int subkeys) {
    TreeKey root{QStringLiteral("ROOT"), {}, {{QString(), regtype::Sz, utf16z(u"default"_qs)}}};
    TreeKey values{QStringLiteral("Values"), {}, {}};
    for (int size : {0, 2, 4, 5, 40, 16345})
        values.values.push_back(
            {QStringLiteral("v%1").arg(size), regtype::Binary, QByteArray(size, 'v')});
    values.values.push_back({QStringLiteral("Ωmega™"), regtype::Dword, QByteArray(4, '\1')});
    TreeKey list{QStringLiteral("List"), {}, {}};
    for (int i = 0; i < subkeys; ++i)
        list.subkeys.push_back({QStringLiteral("k%1").arg(i), {{QStringLiteral("x"), {}, {}}}, {}});
    root.subkeys = {values, list, {QStringLiteral("Ünïcødé™"), {}, {}}};
    return root;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = seedArguments(argc, argv);
    if (!arguments)
        return 2;
    struct Seed {
        const char* name;
        int subkeys;
        WriteOptions options;
    };
    WriteOptions v13;
    v13.minorVersion = 3;
    WriteOptions indexRoot;
    // The 7 keys below List at 2 to a leaf need four leaves, hence an index over them.
    indexRoot.leafCapacity = 2;
    WriteOptions unsorted;
    // The keys k0 to k3 are in name order anyway; what comes out unsorted is the root's own list,
    // where Values precedes List.
    unsorted.sortSubkeys = false;
    WriteOptions stored;
    stored.stored[QString()] = {0x01d2c3b4a5968778, QStringLiteral("class"),
                                descriptorBytes(0x1400, QStringLiteral("S-1-5-32-544"),
                                                QStringLiteral("S-1-5-18"),
                                                {{{0, 2, 0xf003f, QStringLiteral("S-1-5-18")}}})};
    // Differs from the root's entry in having no descriptor.
    stored.stored[QStringLiteral("\\List")] = {1, QStringLiteral("other"), {}};
    const Seed seeds[] = {{"empty-root", 0, {}},        {"leaf-list", 5, {}},
                          {"index-root", 7, indexRoot}, {"version-1.3", 3, v13},
                          {"unsorted", 4, unsorted},    {"stored-facts", 2, stored}};
    for (const Seed& seed : seeds) {
        TreeKey tree = seedTree(seed.subkeys);
        // Zero stands for a bare root without keys or values, not for the usual tree with an empty
        // List.
        if (seed.subkeys == 0)
            tree = TreeKey{QStringLiteral("ROOT"), {}, {}};
        if (!writeSeed(arguments->seeds, QString::fromLatin1(seed.name),
                       writeHive(tree, seed.options).bytes))
            return 1;
    }
    for (const Corruption& corruption : corruptions()) {
        // Each fault is applied to a fresh hive, so faults never add up.
        WrittenHive hive = smallHive();
        corruption.mutate(hive);
        QString name = QStringLiteral("damaged-") + QString::fromLatin1(corruption.name);
        // Case names may hold spaces, file names here do not: "bad size" would become
        // "damaged-bad-size".
        name.replace(u' ', u'-');
        if (!writeSeed(arguments->seeds, name, hive.bytes))
            return 1;
    }
    return 0;
}
