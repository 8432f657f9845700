#pragma once

#include <QByteArray>

namespace quernix::testing {

// A hive and its two logs in one input, as the replay fuzzer takes them: a little-endian u32
// length of the hive, one of the first log, then the hive, the first log and, in what is left,
// the second log. Lengths past the input's end are cut to it.
struct LogBundle {
    QByteArray hive;
    QByteArray log1;
    QByteArray log2;
};

LogBundle splitBundle(const QByteArray& input);
QByteArray joinBundle(const LogBundle& bundle);

// What the replay fuzzer does with one input: writes the hive and its logs as HIVE, HIVE.LOG1
// and HIVE.LOG2 into a folder of this process, opens the hive with its logs applied (a refusal
// is fine) and walks all of it through a control.
void replayAndWalk(const QByteArray& input);

} // namespace quernix::testing
