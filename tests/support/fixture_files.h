#pragma once

#include <QDir>
#include <QString>

namespace quernix::testing {

// The real hives and logs others made, beside the checkout; tests skip when it does not exist.
QDir sharedHives();

// Puts the shared fixture `name` at `target` as a plain file: a .xz one unpacked, any other
// linked (never copied into the project). False when it cannot be had.
bool placeFixture(const QString& name, const QString& target);

// Places the hive `name` (stored as `name` or `name.xz`) in `dir` as `as` (default: its own name),
// and each of its logs beside it, named `as` plus the log's suffix. Gives the hive's path, or
// an empty string when a file cannot be had.
QString placeHiveWithLogs(const QString& name, const QDir& dir, QString as = {});

} // namespace quernix::testing
