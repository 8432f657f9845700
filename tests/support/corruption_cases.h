#pragma once

#include "tests/support/hive_writer.h"

#include <QStringList>
#include <functional>
#include <vector>

namespace quernix::testing {

// A small valid hive (an index root of two leaves under the root, a UTF-16 name, resident,
// cell and big data) and a table of single mutations of it, each a fault shape hive readers
// are known to meet. The corruption tests check each outcome; the fuzzer starts from them.
TreeKey smallTree();
WrittenHive smallHive();

enum class Outcome { Refused, LeftOut, Unchanged };

struct Corruption {
    const char* name;
    std::function<void(WrittenHive&)> mutate;
    Outcome outcome;
    QStringList gone; // lines of dumpTree() (by prefix) that must be missing afterwards
};
std::vector<Corruption> corruptions();

} // namespace quernix::testing
