/*
 * Walks a registry tree depth first by moving the one position a control keeps: FirstSubKey goes
 * down, NextSubKey sideways and ExitKey up. walkAll counts what it meets and dumpThroughControl
 * writes it out as text, and both read a key's values before its subkeys. openAndWalk makes a hive
 * of raw bytes, mounts its root in a control and runs walkAll on it.
 */
#include "control_walk.h"

#include "registry/control/registry_control.h"
#include "registry/dispatch/variant.h"
#include "registry/hive/hive_file.h"
#include "registry/model/roots.h"
#include "registry/model/source_error.h"

namespace quernix::hive::testing {

namespace {

bool call(Dispatch& control, DispId id) {
    return toBool(control.call(id));
}

void readValues(Dispatch& control, WalkTotals& totals) {
    if (!call(control, DispId::FirstValue))
        return;
    do {
        control.get(DispId::ValueName);
        control.get(DispId::ValueType);
        const Variant data = control.get(DispId::ValueData);
        ++totals.values;
        if (const auto* text = std::get_if<QString>(&data))
            totals.dataBytes += std::uint64_t(text->size());
        else
            totals.dataBytes += 4;
    } while (call(control, DispId::NextValue));
}

} // namespace

WalkTotals walkAll(Dispatch& control) {
    WalkTotals totals;
    ++totals.keys;
    readValues(control, totals);
    std::size_t depth = 0;
    for (;;) {
        if (call(control, DispId::FirstSubKey)) {
            ++depth;
        } else {
            // Climb until a key has a next sibling.
            while (depth > 0 && !call(control, DispId::NextSubKey)) {
                control.call(DispId::ExitKey);
                --depth;
            }
            if (depth == 0)
                return totals;
        }
        ++totals.keys;
        readValues(control, totals);
    }
}

QStringList dumpThroughControl(Dispatch& control) {
    QStringList lines;
    const auto dumpKey = [&] {
        const QString path = toText(control.get(DispId::KeyPath));
        lines << path;
        if (!call(control, DispId::FirstValue))
            return;
        do {
            lines << QStringLiteral("%1 : %2 = %3 %4")
                         .arg(path, toText(control.get(DispId::ValueName)),
                              toText(control.get(DispId::ValueType)),
                              toText(control.get(DispId::ValueData)));
        } while (call(control, DispId::NextValue));
    };
    dumpKey();
    std::size_t depth = 0;
    for (;;) {
        if (call(control, DispId::FirstSubKey)) {
            ++depth;
        } else {
            while (depth > 0 && !call(control, DispId::NextSubKey)) {
                control.call(DispId::ExitKey);
                --depth;
            }
            if (depth == 0)
                return lines;
        }
        dumpKey();
    }
}

void openAndWalk(const QByteArray& bytes) {
    OpenedHive hive;
    try {
        // Only a SourceError counts as a refusal; any other exception reaches the caller.
        hive = hive::readBytes(bytes, QStringLiteral("input"), {});
    } catch (const SourceError&) {
        return;
    }
    Roots roots = emptyRoots();
    rootOf(roots, Root::LocalMachine) = hive.root;
    RegistryControl control(std::move(roots));
    // Selects the mounted root, which has to happen before the walk because walkAll starts from
    // the control's current key.
    control.put(DispId::RootKey, Variant(std::int16_t(Root::LocalMachine)));
    walkAll(control);
}

} // namespace quernix::hive::testing
