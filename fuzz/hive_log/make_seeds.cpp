// Writes the inputs the replay fuzzer starts from into the folder named first on the command
// line: dirty hives our writers make, with new- and old-format logs, and, when the folder of
// the shared hives is named second, each real hive that comes with its logs (the .xz ones
// already unpacked there by the caller).
#include "tests/support/hive_writer.h"
#include "tests/support/log_bundle.h"
#include "tests/support/log_writer.h"
#include "tests/support/seed_folder.h"

#include <QDir>
#include <QFile>

using namespace quernix;
using namespace quernix::testing;

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool save(const QDir& dir, const QString& name, const LogBundle& bundle) {
    return writeSeed(dir, name, joinBundle(bundle));
}

TreeKey tree(int keys) {
    TreeKey root{QStringLiteral("ROOT"), {}, {}};
    for (int i = 0; i < keys; ++i)
        root.subkeys.push_back({QStringLiteral("k%1").arg(i),
                                {},
                                {{QStringLiteral("v"), regtype::Binary, QByteArray(64, char(i))}}});
    return root;
}

} // namespace

int main(int argc, char** argv) {
    const auto arguments = seedArguments(argc, argv, "SHARED_HIVES");
    if (!arguments)
        return 2;
    const QDir& dir = arguments->seeds;
    QByteArray before = writeHive(tree(3)).bytes;
    const QByteArray after = writeHive(tree(60)).bytes;
    putU32(before, 0x04, 8);
    putU32(before, 0x08, 7);
    fixChecksum(before);
    const auto binsSize = std::uint32_t(after.size() - 4096);
    const auto pages = changedPages(before, after);
    const std::vector<LogPage> firstHalf(pages.begin(),
                                         pages.begin() + qsizetype(pages.size() / 2));
    const std::vector<LogPage> secondHalf(pages.begin() + qsizetype(pages.size() / 2), pages.end());
    bool saved = save(dir, QStringLiteral("made-new"),
                      {before, writeNewLog(before, 7, {{7, binsSize, firstHalf}}),
                       writeNewLog(before, 8, {{8, binsSize, secondHalf}})}) &&
                 save(dir, QStringLiteral("made-old"),
                      {before, writeOldLog(before, 8, binsSize, pages), {}});
    if (arguments->drawnFrom) {
        const QDir& shared = *arguments->drawnFrom;
        for (const QString& log : shared.entryList({QStringLiteral("*.LOG1")}, QDir::Files)) {
            const QString hive = log.chopped(5);
            const QByteArray hiveBytes = readAll(shared.filePath(hive));
            if (hiveBytes.isEmpty() || hiveBytes.size() > 1024 * 1024)
                continue; // the fuzzer mutates small inputs best
            saved = saved && save(dir, QStringLiteral("real-") + hive,
                                  {hiveBytes, readAll(shared.filePath(log)),
                                   readAll(shared.filePath(hive + QStringLiteral(".LOG2")))});
        }
    }
    return saved ? 0 : 1;
}
