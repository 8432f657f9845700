#include "tests/support/hive_fuzz_target.h"

#include "registry/control/registry_control.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/model/source_error.h"
#include "tests/support/dispatch_walk.h"
#include "tests/support/export_round_trip.h"
#include "tests/support/record_fuzz.h"

namespace quernix::testing {
namespace {

constexpr qsizetype RecordedInputBytes = 256 << 10;

} // namespace

QString openHiveAndWalk(const QByteArray& bytes) {
    hive::OpenedHive hive;
    try {
        hive = hive::readBytes(bytes, QStringLiteral("input"), {});
    } catch (const SourceError&) {
        return {};
    }
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive.root;
    RegistryControl control(roots);
    walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine));
    // Records take each key's facts and each value's data once more; small inputs reach every
    // path of that, and large ones would only slow the fuzzer down.
    if (bytes.size() <= RecordedInputBytes)
        writeEveryRecord(roots);
    return exportRoundTrip(roots);
}

} // namespace quernix::testing
