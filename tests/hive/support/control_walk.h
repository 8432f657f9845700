#pragma once

#include "registry/dispatch/dispatch.h"

#include <QByteArray>
#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace quernix::hive::testing {

struct WalkTotals {
    std::size_t keys = 0; // the starting key included
    std::size_t values = 0;
    std::uint64_t dataBytes = 0; // of the values' data as the control gives it
};

// Visits every key below the control's current root and reads every value's name, type and
// data, through the dispatch interface only. Loops, never recurses.
WalkTotals walkAll(Dispatch& control);

// Every key below the control's current root as its KeyPath, and every value as
// "path : name = type data", in the order the control gives them, through the dispatch
// interface only. Loops, never recurses.
QStringList dumpThroughControl(Dispatch& control);

// What the fuzzer does with one input: opens the bytes as a hive (a refusal is fine), mounts
// its root as HKEY_LOCAL_MACHINE of a control and walks all of it.
void openAndWalk(const QByteArray& bytes);

} // namespace quernix::hive::testing
