/*
 * Loads the same bytes twice, once with one thread and the default part size, once with four
 * threads and small parts, and compares the results. Each load fills an Outcome of its own with
 * its refusal, warnings, key paths, totals and export difference. The first mismatch is returned
 * as text; when the two agree, the answer is the first load's export difference.
 */
#include "tests/support/wine_fuzz_target.h"

#include "registry/control/registry_control.h"
#include "registry/model/file_bytes.h"
#include "registry/model/source_error.h"
#include "registry/wine/wine_key.h"
#include "registry/wine/wine_scan.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/export_round_trip.h"
#include "tests/support/record_fuzz.h"

#include <QStringList>
#include <vector>

namespace quernix::testing {
namespace {

struct Outcome {
    QString refusal;
    QStringList warnings;
    std::vector<QString> paths;
    WalkTotals totals;
    QString exportDifference;
};

// A refusal returns early, keeping the warnings gathered so far and leaving paths and totals
// empty. The export and the writing of records run for both loads, though only the first load's
// export difference is reported.
Outcome readAndWalk(const QByteArray& bytes, unsigned threads, std::size_t minPartBytes) {
    Outcome outcome;
    wine::detail::LoadedFile loaded;
    try {
        loaded = wine::detail::loadWineFile(
            holdBytes(bytes), QStringLiteral("fuzz.reg"),
            [&](const QString& warning) { outcome.warnings.append(warning); }, threads,
            minPartBytes);
    } catch (const SourceError& error) {
        outcome.refusal = QString::fromUtf8(error.what());
        return outcome;
    }
    auto space = std::make_shared<wine::detail::WineNamespace>();
    // The tree is mounted under the name Machine, while the walk reaches it as the local machine
    // root.
    space->mount({QStringLiteral("Machine")}, loaded.tree);
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) =
        wine::detail::makeKey(space, {loaded.tree.get(), loaded.tree->root()});
    RegistryControl control(roots);
    // Both loads walk under the same limits, so equal trees are cut off at the same place.
    outcome.totals = walkRoot(
        control, static_cast<std::int16_t>(Root::LocalMachine),
        [&](const QString& path) { outcome.paths.push_back(path); }, WalkLimits{64, 20000});
    outcome.exportDifference = exportRoundTrip(roots);
    writeEveryRecord(roots);
    return outcome;
}

} // namespace

QString readTwiceAndWalk(const QByteArray& bytes) {
    const Outcome whole = readAndWalk(bytes, 1, wine::detail::DefaultMinPartBytes);
    // The low minimum of 64 bytes is there so that even short input can be split between threads.
    const Outcome parts = readAndWalk(bytes, 4, 64);
    // Refusals are compared first, since a refused load has no paths and would otherwise be
    // reported as a difference in keys.
    if (whole.refusal != parts.refusal)
        return QStringLiteral("refusals differ: \"%1\" and \"%2\"")
            .arg(whole.refusal, parts.refusal);
    if (whole.warnings != parts.warnings)
        return QStringLiteral("warnings differ:\n%1\nand\n%2")
            .arg(whole.warnings.join('\n'), parts.warnings.join('\n'));
    // Bytes held in memory never change: every line must read later as it read at first.
    for (const QString& warning : whole.warnings)
        if (warning.endsWith(u"what it no longer holds is left out"))
            return QStringLiteral("held bytes read as changed: %1").arg(warning);
    if (whole.paths != parts.paths)
        return QStringLiteral("keys differ: %1 and %2 keys")
            .arg(whole.paths.size())
            .arg(parts.paths.size());
    // Values are compared by their number and total data length, not byte by byte.
    if (whole.totals.values != parts.totals.values ||
        whole.totals.dataLength != parts.totals.dataLength)
        return QStringLiteral("values differ");
    return whole.exportDifference;
}

} // namespace quernix::testing
