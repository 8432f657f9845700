/*
 * Packs a hive and two logs into one byte string, unpacks them again, and runs an unpacked bundle
 * through opening, log replay and a full walk. Splitting accepts any input, so a fuzzer can change
 * the lengths freely, and joining writes the layout that splitting reads.
 */
#include "tests/support/log_bundle.h"

#include "registry/control/registry_control.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/model/source_error.h"
#include "tests/support/dispatch_walk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

namespace quernix::testing {

namespace {

std::uint32_t u32At(const QByteArray& bytes, qsizetype at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    return value;
}

QByteArray u32Bytes(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(value >> (8 * i));
    return bytes;
}

void save(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

// Without room for both lengths, the whole input is taken as the hive and the logs stay empty.
LogBundle splitBundle(const QByteArray& input) {
    if (input.size() < 8)
        return {input, {}, {}};
    qsizetype at = 8;
    const auto take = [&](std::uint32_t length) {
        // With 12 bytes of input and a hive length of 10, only 4 bytes remain after the lengths:
        // the hive gets those 4 and both logs come out empty.
        const qsizetype size = std::min<qsizetype>(qsizetype(length), input.size() - at);
        const QByteArray part = input.mid(at, size);
        at += size;
        return part;
    };
    LogBundle bundle;
    // Each take moves the position on, so the order of these three steps is the order of the parts
    // in the input.
    bundle.hive = take(u32At(input, 0));
    bundle.log1 = take(u32At(input, 4));
    bundle.log2 = input.mid(at);
    return bundle;
}

QByteArray joinBundle(const LogBundle& bundle) {
    return u32Bytes(std::uint32_t(bundle.hive.size())) +
           u32Bytes(std::uint32_t(bundle.log1.size())) + bundle.hive + bundle.log1 + bundle.log2;
}

void replayAndWalk(const QByteArray& input) {
    // Static, so one folder serves every call in the process; save truncates the files, and
    // nothing of a longer earlier input is left behind.
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                 ? QStringLiteral("/dev/shm/quernix-replay-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/quernix-replay-XXXXXX"));
    const LogBundle bundle = splitBundle(input);
    const QString hive = dir.filePath(QStringLiteral("HIVE"));
    save(hive, bundle.hive);
    save(hive + QStringLiteral(".LOG1"), bundle.log1);
    save(hive + QStringLiteral(".LOG2"), bundle.log2);
    hive::OpenedHive opened;
    try {
        opened = hive::openFile(hive, {});
    } catch (const SourceError&) {
        return;
    }
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = opened.root;
    RegistryControl control(std::move(roots));
    walkRoot(control, static_cast<std::int16_t>(Root::LocalMachine));
}

} // namespace quernix::testing
